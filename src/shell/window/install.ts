// The signed-in shell's one-time window and player wiring: the media controls bridge, the
// quit sequence, the close handler, the tray and taskbar actions and the tray's play flag.
// Installed on the shell root's first mount and kept for the rest of the page's life (also
// after a sign-out); before it, nothing listens to close requests, so closing the window ends
// the program at once.
import { bridgeMediaControls } from '../../features/player/media-bridge';
import { playerPort, type PlayerPort } from '../../features/player/port';
import { currentWindow, invoke, listen, shellMeta } from '../../platform/bridge';
import { mediaSession } from '../../platform/native';
import { useSettings } from '../../store/settings.store';
import { createQuitSequence, handleCloseRequest, keepTrayPlayFlag, runTrayAction } from './lifecycle';
import { markHiddenByApp } from './visibility';

type CloseMiniWindow = (options: { quitting: true }) => Promise<unknown> | void;

let closeMini: CloseMiniWindow = () => undefined;

/** The mini player registers how it closes for the quit sequence (with `quitting` set). */
export function setCloseMiniWindow(close: CloseMiniWindow): void {
  closeMini = close;
}

let quit: (() => Promise<void>) | undefined;

/** Runs the quit sequence (the same run for every caller); nothing before the wiring exists. */
export function quitSequence(): Promise<void> {
  return quit ? quit() : Promise.resolve();
}

let installed = false;

/** Installs the wiring once per page; later calls do nothing. */
export function installPlayerShellWiring(player: PlayerPort = playerPort): void {
  if (installed) return;
  installed = true;
  const win = currentWindow();

  bridgeMediaControls({
    player,
    update: (state) => mediaSession.update(state),
    onControl: (handler) => mediaSession.onControl(handler),
    enabled: () => useSettings.getState().mediaKeys !== false,
  });

  quit = createQuitSequence({ player, window: win, closeMiniWindow: (options) => closeMini(options) });
  const run = quit;
  win
    .onCloseRequested(() => {
      void handleCloseRequest({
        player,
        window: win,
        closeToTray: () => useSettings.getState().closeToTray,
        quit: run,
        hiddenByApp: markHiddenByApp,
      });
    })
    .catch(() => undefined);
  listen<unknown>('tray://action', (action) => void runTrayAction({ player, window: win, quit: run }, action), {
    target: shellMeta().window,
  }).catch(() => undefined);
  keepTrayPlayFlag(player, (playing) => invoke('tray_set_playing', { playing }));
}
