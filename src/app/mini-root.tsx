import { useEffect } from 'react';
import { installHardening } from '../platform';
import { installEventDelivery } from '../platform/bridge';
import { loadSettings } from '../store/settings.store';
import { ToastHost } from '../ui';

export function MiniRoot() {
  useEffect(() => installHardening({ release: true }), []);
  useEffect(() => {
    installEventDelivery();
    void loadSettings({ theme: false });
  }, []);
  return (
    <div className="mini-root">
      <ToastHost />
    </div>
  );
}
