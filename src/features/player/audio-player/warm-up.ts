// The first track of a session starts faster when the browser engine's media pipeline (its
// decoder and demuxer modules) is already up. A second, detached element loads a tiny silent
// file once, at the first idle moment after start, and is released; it is never played, so
// nothing is heard and the player's own element keeps its state.

const FRAME_BYTES = 417;
const FRAMES = 12;
// MPEG-1 Layer III, no CRC, 128 kbit/s, 44,100 Hz, no padding, mono.
const FRAME_HEADER = [0xff, 0xfb, 0x90, 0xc0] as const;
const RELEASE_AFTER_MS = 5000;
const IDLE_TIMEOUT_MS = 3000;
const NO_IDLE_DELAY_MS = 1000;

/** Twelve frames of silence: each frame the header followed by zero bytes. */
export function silentMp3(): Uint8Array {
  const bytes = new Uint8Array(FRAME_BYTES * FRAMES);
  for (let f = 0; f < FRAMES; f++) bytes.set(FRAME_HEADER, f * FRAME_BYTES);
  return bytes;
}

export interface WarmUpHost {
  createElement(): HTMLAudioElement;
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
  requestIdleCallback?: (fn: () => void, options: { timeout: number }) => unknown;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

function pageHost(): WarmUpHost {
  const idle = (globalThis as { requestIdleCallback?: WarmUpHost['requestIdleCallback'] }).requestIdleCallback;
  return {
    createElement: () => new Audio(),
    createObjectURL: (blob) => URL.createObjectURL(blob),
    revokeObjectURL: (url) => URL.revokeObjectURL(url),
    requestIdleCallback: idle ? (fn, options) => idle(fn, options) : undefined,
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
}

/** Schedules the warm-up once the page is idle (at most 3 s later). Main page only. */
export function warmUpAudio(host: WarmUpHost = pageHost()): void {
  const run = () => {
    const element = host.createElement();
    element.preload = 'auto';
    const url = host.createObjectURL(new Blob([silentMp3() as BlobPart], { type: 'audio/mpeg' }));
    let released = false;
    const release = () => {
      if (released) return;
      released = true;
      host.clearTimeout(timer);
      element.removeEventListener('canplay', release);
      element.removeEventListener('error', release);
      element.removeAttribute('src');
      element.load();
      host.revokeObjectURL(url);
    };
    element.addEventListener('canplay', release);
    element.addEventListener('error', release);
    const timer = host.setTimeout(release, RELEASE_AFTER_MS);
    element.src = url;
    element.load();
  };
  if (host.requestIdleCallback) host.requestIdleCallback(run, { timeout: IDLE_TIMEOUT_MS });
  else host.setTimeout(run, NO_IDLE_DELAY_MS);
}
