// What the player needs from whatever makes the sound. The page has one implementation (an
// audio element, html-audio-engine.ts); tests drive a fake with the same surface, which is why
// the player never touches a media element itself.

/** The element's events the player reacts to. */
export type AudioEngineEvent =
  /** "timeupdate": the position moved (or was set). */
  | 'time'
  | 'ended'
  /** The element gave up on its source (network, decoding, refused address). */
  | 'error'
  | 'playing'
  /** "pause": the element stopped, whoever asked. */
  | 'paused'
  /** The element ran out of data while it should be playing. */
  | 'waiting';

export interface AudioEngine {
  /**
   * Points the element at `url` and starts loading it. With `startSec` > 0 the element moves
   * there once its metadata is known; until then `position` reports `startSec`, so a save or a
   * position update in between never records the element's interim 0.
   */
  load(url: string, startSec?: number): void;
  /** Starts playback; a refusal (autoplay policy, an aborted load) is ignored. */
  play(): void;
  pause(): void;
  /** Drops a pending start position and moves to `seconds`. */
  seek(seconds: number): void;
  /** Clamped to 0..1. */
  setVolume(volume: number): void;
  /** Seconds into the current source. */
  position(): number;
  /** The source's duration when it is known and finite, else 0. */
  duration(): number;
  /** Returns the unsubscribe function. */
  on(event: AudioEngineEvent, handler: () => void): () => void;
}
