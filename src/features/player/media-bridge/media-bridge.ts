// Tells the system media controls what is playing (`media_update`) at a bounded rate, and turns
// their buttons and seeks (`media-control`) into player operations while media keys are on.
import type { MediaAction, MediaState } from '../../../platform/native';
import type { Unlisten } from '../../../platform/bridge';
import { joinArtists } from '../../../platform/text';
import { isActive, isBusy, togglePlayback } from '../queue';
import type { PlayerPort, PlayerPortState } from '../port';

/** While playing, the position is resent at the first update this long after the last send. */
export const RESEND_AFTER_MS = 5000;
/** A position this far (seconds) from the last one sent is sent at once (a seek). */
export const JUMP_SEC = 8;

export const IDLE_MEDIA_STATE: MediaState = {
  title: '',
  artist: '',
  cover_url: null,
  duration_sec: 0,
  position_sec: 0,
  playing: false,
};

/** What the media controls show for the player's state; null when no track is current. */
export function mediaStateOf(state: PlayerPortState): MediaState | null {
  const track = state.track;
  if (!track) return null;
  return {
    title: track.title ?? '',
    artist: joinArtists(track.artists),
    cover_url: track.image ?? null,
    duration_sec: state.duration || (track.duration ?? 0),
    position_sec: state.position,
    // Loading and reconnecting count as playing: the user expects sound.
    playing: isActive(state.status),
  };
}

export interface MediaBridgeOptions {
  player: PlayerPort;
  update(state: MediaState): void;
  onControl(handler: (action: MediaAction) => void): Promise<Unlisten>;
  /** Read at each control event: whether media keys may drive the player. */
  enabled(): boolean;
  now?: () => number;
}

/** The operation a control event runs, with the player's state at that moment. */
export function runMediaAction(player: PlayerPort, action: MediaAction): void {
  const { status } = player.getState();
  if (typeof action === 'object') {
    // A seek to a position that is not finite arrives as null: there is nowhere to go.
    if (typeof action.seek === 'number' && Number.isFinite(action.seek)) player.seek(action.seek);
    return;
  }
  switch (action) {
    case 'toggle':
      togglePlayback({ status, pause: () => player.pause(), toggle: () => player.toggle() });
      return;
    case 'play':
      if (!isBusy(status)) player.toggle();
      return;
    case 'pause':
      if (isActive(status)) player.pause();
      return;
    case 'next':
      player.next();
      return;
    case 'previous':
      player.previous();
      return;
  }
}

/**
 * Installs the bridge; returns its removal. A track already current at install is sent at
 * once. `media_update` goes out whatever `enabled` says: only incoming controls are gated.
 */
export function bridgeMediaControls(options: MediaBridgeOptions): () => void {
  const { player, update, enabled } = options;
  const now = options.now ?? Date.now;
  let sent = false;
  let lastSendAt = 0;
  let lastSentPosition = 0;
  let before: PlayerPortState = { track: null, status: 'idle', position: 0, duration: 0 };

  const send = (state: PlayerPortState) => {
    const media = mediaStateOf(state);
    if (media) {
      sent = true;
      lastSendAt = now();
      lastSentPosition = media.position_sec;
      update(media);
    } else if (sent) {
      sent = false;
      update(IDLE_MEDIA_STATE);
    }
  };

  const onChange = () => {
    const state = player.getState();
    const previous = before;
    before = state;
    if ((state.track?.id ?? null) !== (previous.track?.id ?? null) || state.status !== previous.status) {
      send(state);
      return;
    }
    if (state.position === previous.position && state.duration === previous.duration) return;
    if (Math.abs(state.position - lastSentPosition) > JUMP_SEC || now() - lastSendAt >= RESEND_AFTER_MS) send(state);
  };

  const offPlayer = player.subscribe(onChange);
  onChange();

  let removed = false;
  let offControl: Unlisten | undefined;
  options
    .onControl((action) => {
      if (!removed && enabled()) runMediaAction(player, action);
    })
    .then(
      (off) => {
        if (removed) off();
        else offControl = off;
      },
      () => undefined,
    );

  return () => {
    removed = true;
    offPlayer();
    offControl?.();
  };
}
