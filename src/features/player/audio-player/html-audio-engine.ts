// The audio engine over one audio element. Every track plays through the same element: a new
// element per track would lose the volume, the output device and, in the web view, the media
// session the system controls are attached to.
import type { AudioEngine, AudioEngineEvent } from './types';

const domEvents: Readonly<Record<AudioEngineEvent, string>> = {
  time: 'timeupdate',
  ended: 'ended',
  error: 'error',
  playing: 'playing',
  paused: 'pause',
  waiting: 'waiting',
};

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/**
 * `element` defaults to a detached audio element made on first use, so that importing the
 * player (in tests, in a page that never plays) creates no media element. Main thread only.
 */
export function createHtmlAudioEngine(element?: HTMLAudioElement): AudioEngine {
  let audio: HTMLAudioElement | undefined = element;
  const handlers: Array<{ type: string; fn: () => void }> = [];
  let pendingStart: { seconds: number; apply: () => void } | null = null;

  const el = (): HTMLAudioElement => {
    if (!audio) {
      audio = new Audio();
      audio.preload = 'auto';
      for (const h of handlers) audio.addEventListener(h.type, h.fn);
    }
    return audio;
  };
  if (audio) audio.preload = 'auto';

  const dropPendingStart = () => {
    if (pendingStart && audio) audio.removeEventListener('loadedmetadata', pendingStart.apply);
    pendingStart = null;
  };

  return {
    load(url, startSec = 0) {
      const a = el();
      dropPendingStart();
      // Setting the address starts the element's load by itself; asking again would abort that
      // load and begin anew. Only the same address set again needs the explicit load.
      const same = a.getAttribute('src') === url;
      a.src = url;
      if (startSec > 0 && Number.isFinite(startSec)) {
        const pending = {
          seconds: startSec,
          apply: () => {
            if (pendingStart !== pending) return;
            pendingStart = null;
            a.currentTime = startSec;
          },
        };
        pendingStart = pending;
        a.addEventListener('loadedmetadata', pending.apply, { once: true });
      }
      if (same) a.load();
    },
    play() {
      el()
        .play()
        ?.catch(() => undefined);
    },
    pause() {
      audio?.pause();
    },
    seek(seconds) {
      if (!Number.isFinite(seconds)) return;
      dropPendingStart();
      el().currentTime = Math.max(0, seconds);
    },
    setVolume(volume) {
      if (Number.isFinite(volume)) el().volume = clamp01(volume);
    },
    position() {
      if (pendingStart) return pendingStart.seconds;
      return audio ? audio.currentTime : 0;
    },
    duration() {
      const d = audio?.duration ?? 0;
      return Number.isFinite(d) && d > 0 ? d : 0;
    },
    on(event, fn) {
      const h = { type: domEvents[event], fn };
      handlers.push(h);
      audio?.addEventListener(h.type, fn);
      return () => {
        const at = handlers.indexOf(h);
        if (at >= 0) handlers.splice(at, 1);
        audio?.removeEventListener(h.type, fn);
      };
    },
  };
}
