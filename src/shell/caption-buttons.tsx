// The window's caption buttons: the main window has no native frame, so the page draws them.
// The system's caption glyphs come from a Windows icon font this machine lacks; the same
// shapes are drawn here as small vector marks.
import { useEffect, useState } from 'react';
import { currentWindow } from '../platform/bridge';

const glyphs = {
  close: 'M1 1l8 8M9 1L1 9',
  maximise: 'M1.5 1.5h7v7h-7z',
  restore: 'M1.5 3.5h5v5h-5zM3.5 3.5v-2h5v5h-2',
  minimise: 'M1 5h8',
} as const;

function Glyph({ d }: { d: string }) {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1">
      <path d={d} />
    </svg>
  );
}

export function CaptionButtons() {
  const [maximised, setMaximised] = useState(false);
  useEffect(() => {
    const win = currentWindow();
    let live = true;
    const read = () => {
      win.isMaximized().then(
        (value) => live && setMaximised(value === true),
        () => undefined,
      );
    };
    read();
    const unlisten = win.onResized(read).catch(() => undefined);
    return () => {
      live = false;
      void unlisten.then((off) => off?.());
    };
  }, []);

  const act = (op: (w: ReturnType<typeof currentWindow>) => Promise<unknown>) => () => {
    op(currentWindow()).catch(() => undefined);
  };
  return (
    <div className="caption-buttons" dir="ltr" data-shell-no-drag="">
      <button type="button" className="caption-btn close" aria-label="بستن" onClick={act((w) => w.close())}>
        <Glyph d={glyphs.close} />
      </button>
      <button
        type="button"
        className="caption-btn"
        aria-label={maximised ? 'بازگردانی' : 'بزرگ کردن'}
        onClick={act((w) => w.toggleMaximize())}
      >
        <Glyph d={maximised ? glyphs.restore : glyphs.maximise} />
      </button>
      <button type="button" className="caption-btn" aria-label="کوچک کردن" onClick={act((w) => w.minimize())}>
        <Glyph d={glyphs.minimise} />
      </button>
    </div>
  );
}

/** The title bar outside the signed-in shell: a drag strip holding only the caption buttons. */
export function BareTitleBar() {
  return (
    <div className="bare-titlebar" data-shell-drag-region="">
      <CaptionButtons />
    </div>
  );
}
