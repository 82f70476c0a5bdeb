// What closing the main window means (hide to the tray or quit), the quit sequence, the tray's
// and the taskbar's actions and the tray's play flag. Pure over the player port and a window
// handle, so each rule tests without the shell.
import { isActive, togglePlayback, type PlayerStatus } from '../../features/player/queue';
import type { PlayerPort } from '../../features/player/port';

/** How long the quit sequence waits for the play statistics before it goes on. */
export const REPORT_LIMIT_MS = 1000;

/** The window operations used here; every one may fail, and every failure is ignored. */
export interface LifecycleWindow {
  hide(): Promise<void>;
  destroy(): Promise<void>;
}

/** True hides to the tray, false quits; null (or anything unreadable) follows the player. */
export function shouldHideOnClose(closeToTray: unknown, status: PlayerStatus): boolean {
  if (closeToTray === true || closeToTray === false) return closeToTray;
  return isActive(status);
}

function settle(work: () => Promise<unknown> | unknown): Promise<void> {
  try {
    return Promise.resolve(work()).then(
      () => undefined,
      () => undefined,
    );
  } catch {
    return Promise.resolve();
  }
}

function limited(work: Promise<void>, ms: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    void work.then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

export interface QuitSequenceOptions {
  player: PlayerPort;
  window: LifecycleWindow;
  /** Closes the mini player as part of quitting, so its closing does not bring "main" back. */
  closeMiniWindow(options: { quitting: true }): Promise<unknown> | void;
}

/**
 * The quit sequence: one run per page; a second request while it runs or after it ran gets the
 * same run. Never rejects, and no failing step holds it up.
 */
export function createQuitSequence(options: QuitSequenceOptions): () => Promise<void> {
  let run: Promise<void> | undefined;
  return () =>
    (run ??= (async () => {
      const { player, window } = options;
      await settle(() => player.pause());
      const report = limited(
        settle(() => player.reportNow?.()),
        REPORT_LIMIT_MS,
      );
      // Neither is awaited: the shell handles calls in order, and a window call that never
      // answers must not hold up saving.
      void settle(() => window.hide());
      void settle(() => options.closeMiniWindow({ quitting: true }));
      await Promise.all([settle(() => player.persistNow?.()), report]);
    })());
}

export interface CloseHandlerOptions {
  player: PlayerPort;
  window: LifecycleWindow;
  closeToTray(): unknown;
  quit(): Promise<void>;
  /** The window went to the tray by the application's choice. */
  hiddenByApp(): void;
}

/** Answers a close request of the main window: hide to the tray, or quit and destroy. */
export function handleCloseRequest(options: CloseHandlerOptions): Promise<void> {
  if (shouldHideOnClose(options.closeToTray(), options.player.getState().status)) {
    options.hiddenByApp();
    return settle(() => options.window.hide());
  }
  return options.quit().then(() => settle(() => options.window.destroy()));
}

export interface TrayActionOptions {
  player: PlayerPort;
  window: LifecycleWindow;
  quit(): Promise<void>;
}

/**
 * One `tray://action` (the tray menu and the taskbar's thumbnail buttons): "toggle", "next",
 * "previous", "quit". Any other payload is ignored ("show" never reaches the page: the native
 * side shows the window itself and sends `window://shown`).
 */
export function runTrayAction(options: TrayActionOptions, action: unknown): Promise<void> {
  const { player } = options;
  switch (action) {
    case 'toggle':
      togglePlayback({ status: player.getState().status, pause: () => player.pause(), toggle: () => player.toggle() });
      break;
    case 'next':
      player.next();
      break;
    case 'previous':
      player.previous();
      break;
    case 'quit':
      // The native side ends the process two seconds after sending this, whatever happens here.
      return options.quit().then(() => settle(() => options.window.destroy()));
  }
  return Promise.resolve();
}

/**
 * Keeps the tray's play/pause item and the taskbar's middle button in step with the player:
 * the flag is whether the player is active, sent at once and then only when it changes.
 * Returns the removal.
 */
export function keepTrayPlayFlag(player: PlayerPort, send: (playing: boolean) => Promise<unknown>): () => void {
  let last: boolean | undefined;
  const check = () => {
    const playing = isActive(player.getState().status);
    if (playing === last) return;
    last = playing;
    void settle(() => send(playing));
  };
  const off = player.subscribe(check);
  check();
  return off;
}
