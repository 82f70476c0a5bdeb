// The root element's `data-hidden` while the main window is out of sight (hidden to the tray,
// minimised, or the document hidden): the theme pauses every animation then.
import { listen, shellMeta, type Unlisten } from '../../platform/bridge';

/** The window queries and events the watcher reads; a failed query leaves its flag as it was. */
export interface VisibilityWindow {
  isVisible(): Promise<boolean>;
  isMinimized(): Promise<boolean>;
  onResized(handler: () => void): Promise<Unlisten>;
}

let hiddenByApp = false;
let windowMinimised = false;
let evaluate: () => void = () => undefined;

function apply(): void {
  const hidden = hiddenByApp || windowMinimised || document.visibilityState === 'hidden';
  const root = document.documentElement;
  if (hidden) root.setAttribute('data-hidden', 'true');
  else root.removeAttribute('data-hidden');
}

/** The application hid the window to the tray; it stays marked until the window is shown. */
export function markHiddenByApp(): void {
  hiddenByApp = true;
  evaluate();
}

let stop: (() => void) | undefined;

/** Starts the watcher once per page (later calls keep the first). Returns its removal. */
export function watchWindowVisibility(win: VisibilityWindow): () => void {
  if (stop) return stop;
  let live = true;
  hiddenByApp = false;
  windowMinimised = false;
  evaluate = () => {
    if (live) apply();
  };
  const readMinimised = () =>
    win.isMinimized().then(
      (value) => {
        windowMinimised = value === true;
        evaluate();
      },
      () => undefined,
    );

  const onVisibility = () => {
    // Without a tray host the shell minimises where the page asked to hide, and the window
    // comes back through the taskbar with no `window://shown`: a document that becomes
    // visible again is on screen, so the mark of the hide goes with it.
    if (document.visibilityState === 'visible' && hiddenByApp) hiddenByApp = false;
    evaluate();
  };
  document.addEventListener('visibilitychange', onVisibility);

  const unlisteners: Unlisten[] = [];
  const keep = (pending: Promise<Unlisten>) =>
    pending.then(
      (off) => (live ? unlisteners.push(off) : off()),
      () => undefined,
    );
  keep(
    listen(
      'window://shown',
      () => {
        hiddenByApp = false;
        windowMinimised = false;
        evaluate();
        void readMinimised();
      },
      { target: shellMeta().window },
    ),
  );
  keep(win.onResized(() => void readMinimised()));

  // A window that starts out of sight ("--minimised") counts as hidden by the application
  // until it is first shown.
  win.isVisible().then(
    (visible) => {
      if (visible === false) hiddenByApp = true;
      evaluate();
    },
    () => undefined,
  );
  apply();

  stop = () => {
    live = false;
    document.removeEventListener('visibilitychange', onVisibility);
    for (const off of unlisteners.splice(0)) off();
    stop = undefined;
    evaluate = () => undefined;
  };
  return stop;
}
