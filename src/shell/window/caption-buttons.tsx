// The window's own caption buttons (the main window has no native frame), laid out left to
// right whatever the page's direction: close, maximise or restore, minimise.
import { useEffect, useRef, useState } from 'react';
import { currentWindow, invoke, type ShellWindow } from '../../platform/bridge';
import './caption-buttons.css';

/** Resting this long on the maximise button opens the system's snap layouts. */
export const SNAP_HOVER_MS = 450;

const ignore = () => undefined;

// The system icon fonts' caption glyphs are absent from desktops other than the one they ship
// with, so the same shapes are drawn here, on the 10-pixel grid those glyphs use.
function Glyph({ kind }: { kind: 'close' | 'maximise' | 'restore' | 'minimise' }) {
  const paths = {
    close: 'M0.5 0.5L9.5 9.5M9.5 0.5L0.5 9.5',
    maximise: 'M0.5 0.5H9.5V9.5H0.5Z',
    restore: 'M2.5 0.5H9.5V7.5M0.5 2.5H7.5V9.5H0.5Z',
    minimise: 'M0 5H10',
  } as const;
  return (
    <svg className="caption-glyph" width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
      <path d={paths[kind]} fill="none" stroke="currentColor" strokeWidth="1" />
    </svg>
  );
}

export interface CaptionButtonsProps {
  /** The window the buttons act on; the page's own by default. */
  window?: ShellWindow;
}

export function CaptionButtons({ window: given }: CaptionButtonsProps = {}) {
  const [win] = useState(() => given ?? currentWindow());
  const [maximised, setMaximised] = useState(false);
  const hoverTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    let live = true;
    const read = () =>
      win.isMaximized().then(
        (value) => live && setMaximised(value === true),
        ignore,
      );
    void read();
    let off: (() => void) | undefined;
    win.onResized(() => void read()).then(
      (unlisten) => (live ? (off = unlisten) : unlisten()),
      ignore,
    );
    return () => {
      live = false;
      off?.();
    };
  }, [win]);

  const cancelHover = () => {
    clearTimeout(hoverTimer.current);
    hoverTimer.current = undefined;
  };
  useEffect(() => cancelHover, []);

  const startHover = () => {
    cancelHover();
    hoverTimer.current = setTimeout(() => {
      hoverTimer.current = undefined;
      if (document.hasFocus()) invoke('show_snap_overlay').catch(ignore);
    }, SNAP_HOVER_MS);
  };

  return (
    <div className="caption-buttons" dir="ltr" data-shell-no-drag="">
      <button type="button" className="caption-btn close" aria-label="بستن" title="بستن" onClick={() => win.close().catch(ignore)}>
        <Glyph kind="close" />
      </button>
      <button
        type="button"
        className="caption-btn"
        aria-label={maximised ? 'بازگردانی' : 'بزرگ کردن'}
        title={maximised ? 'بازگردانی' : 'بزرگ کردن'}
        onPointerEnter={startHover}
        onPointerLeave={cancelHover}
        onClick={() => {
          cancelHover();
          win.toggleMaximize().catch(ignore);
        }}
      >
        <Glyph kind={maximised ? 'restore' : 'maximise'} />
      </button>
      <button type="button" className="caption-btn" aria-label="کوچک کردن" title="کوچک کردن" onClick={() => win.minimize().catch(ignore)}>
        <Glyph kind="minimise" />
      </button>
    </div>
  );
}
