// The player's keys: physical key codes (so they work on any keyboard layout) mapped to the
// player's actions, and the handler that runs an action on the player, the panel and the
// full player. Keys never act while the user types in a field.
import { overlays } from '../../../shell/overlays';
import { layoutStore, OVERLAY_PANEL_BELOW } from '../../../shell/layout/layout-store';
import type { PlayerState, Playhead } from '../create-player';
import { toggleFullPlayer } from '../components/use-targets';

export type PlayerAction =
  | 'play-pause'
  | 'next'
  | 'previous'
  | 'seek-forward'
  | 'seek-back'
  | 'volume-up'
  | 'volume-down'
  | 'mute'
  | 'queue'
  | 'lyrics'
  | 'full-player';

export interface PlayerKeyEvent {
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

const SEEK_STEP_SEC = 10;
const NOT_TYPING = new Set(['checkbox', 'radio', 'range', 'button', 'submit', 'reset', 'color', 'file']);

/** A text field or content-editable element: keys there belong to the field. */
export function isTypingField(el: Element | null): boolean {
  if (!el) return false;
  if ((el as HTMLElement).isContentEditable) return true;
  if (el instanceof HTMLInputElement) return !NOT_TYPING.has(el.type);
  return el.matches('textarea, select');
}

const ACTIVATABLE =
  'button, [role=button], [role=slider], [role=switch], a[href], summary, ' +
  [...NOT_TYPING].map((t) => `input[type=${t}]`).join(', ');

/**
 * A control that Space presses and that the user reached by keyboard. A control last clicked
 * does not keep Space: the user expects it to play or pause.
 */
export function keyboardActivatable(el: Element | null): boolean {
  if (!el || !el.matches(ACTIVATABLE)) return false;
  try {
    return el.matches(':focus-visible');
  } catch {
    return false;
  }
}

/** The action for a key press, or null. */
export function mapPlayerKey(e: PlayerKeyEvent, typing: boolean, activatableByKeyboard: boolean): PlayerAction | null {
  if (e.metaKey) return null;
  if (e.code === 'F11') return 'full-player';
  if (e.ctrlKey && !e.altKey) {
    if (e.shiftKey) return null;
    if (e.code === 'KeyL') return 'queue';
    if (e.code === 'KeyY') return 'lyrics';
    if (typing) return null;
    switch (e.code) {
      case 'ArrowRight':
        return 'next';
      case 'ArrowLeft':
        return 'previous';
      case 'ArrowUp':
        return 'volume-up';
      case 'ArrowDown':
        return 'volume-down';
      default:
        return null;
    }
  }
  if (typing || e.altKey || e.ctrlKey) return null;
  if (e.shiftKey) return e.code === 'ArrowRight' ? 'seek-forward' : e.code === 'ArrowLeft' ? 'seek-back' : null;
  if (e.code === 'Space') return activatableByKeyboard ? null : 'play-pause';
  if (e.code === 'KeyM') return 'mute';
  return null;
}

export interface PlayerKeyPorts {
  player(): PlayerState;
  playhead(): Playhead;
  /** The window's width, for whether the side panel is an overlay. */
  width(): number;
}

const SHORTS_OWN = new Set<PlayerAction>(['next', 'previous', 'seek-forward', 'seek-back', 'full-player']);

export function createPlayerShortcutHandler(ports: PlayerKeyPorts): (action: PlayerAction) => void {
  return (action) => {
    if (overlays.isOpen('shorts') && SHORTS_OWN.has(action)) return;
    const player = ports.player();
    switch (action) {
      case 'play-pause':
        player.toggle();
        return;
      case 'next':
        player.next();
        return;
      case 'previous':
        player.previous();
        return;
      case 'seek-forward':
      case 'seek-back': {
        const { position, duration } = ports.playhead();
        let to = Math.max(0, position + (action === 'seek-forward' ? SEEK_STEP_SEC : -SEEK_STEP_SEC));
        if (duration > 0) to = Math.min(to, duration);
        player.seek(to);
        return;
      }
      case 'volume-up':
      case 'volume-down': {
        const step = action === 'volume-up' ? 0.1 : -0.1;
        player.setVolume(Math.round((player.volume + step) * 10) / 10);
        return;
      }
      case 'mute':
        player.toggleMute();
        return;
      case 'queue':
      case 'lyrics':
        layoutStore.getState().showPanelTab(action, ports.width() < OVERLAY_PANEL_BELOW);
        return;
      case 'full-player':
        if (overlays.isOpen('fullPlayer') || player.queue) toggleFullPlayer();
        return;
    }
  };
}

/**
 * Listens for the player's keys on `target` until the returned function runs. Held keys
 * repeat only for the volume and for seeking; with a modal dialog open only play/pause passes.
 * A key whose default the page's hardening already cancelled still acts: that only takes the
 * browser's own meaning away.
 */
export function installPlayerKeys(handle: (action: PlayerAction) => void, target: Window = window): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.repeat && !(e.code === 'ArrowUp' || e.code === 'ArrowDown' || e.shiftKey)) return;
    const doc = target.document;
    const focused = doc.activeElement;
    const action = mapPlayerKey(e, isTypingField(focused), keyboardActivatable(focused));
    if (!action) return;
    if (action !== 'play-pause' && doc.querySelector('[aria-modal="true"]')) return;
    e.preventDefault();
    handle(action);
  };
  target.addEventListener('keydown', onKey);
  return () => target.removeEventListener('keydown', onKey);
}
