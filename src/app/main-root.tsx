import { useEffect } from 'react';
import { installHardening } from '../platform';
import { installEventDelivery } from '../platform/bridge';
import { loadSettings, watchSystemTheme } from '../store/settings.store';
import { dismissLaunchScreen } from '../shell/splash';
import { ToastHost } from '../ui';
import { lazyModules, LazyModulesContext } from './lazy-modules';

let started: Promise<void> | undefined;

/** Page-wide start-up of the main window, once per page even under StrictMode's double effects. */
function startMainPage(): Promise<void> {
  started ??= (async () => {
    installEventDelivery();
    watchSystemTheme();
    await loadSettings({ theme: true });
  })();
  return started;
}

/**
 * The main window's root view. The sign-in flow that decides when the launch screen goes
 * lands on top of this; until then the screen goes once the settings are applied.
 */
export function MainRoot() {
  useEffect(() => installHardening({ release: true }), []);
  useEffect(() => {
    startMainPage().finally(dismissLaunchScreen);
  }, []);
  return (
    <LazyModulesContext value={lazyModules}>
      <div className="app-root">
        <ToastHost />
      </div>
    </LazyModulesContext>
  );
}
