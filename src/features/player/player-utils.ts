// The player's fixed numbers and the pure rules it applies: which address a track plays from,
// how a failed record request is answered, how records from outside are made safe to keep.
import { ApiError } from '../../platform/errors';
import { isValidId } from '../../api/ids';
import type { QueueArtist, QueueTrack, TrackId } from './queue';

/** Delay of the `volume` and `player` saves. */
export const SAVE_DEBOUNCE_MS = 500;
/** Playhead drift from the last saved position that saves the `player` state again. */
export const SAVE_DRIFT_SEC = 10;
/** Progress after a retry that counts as recovered (the back-off starts over). */
export const RECOVERED_AFTER_SEC = 10;
/** No progress this long after "waiting" is a stall. */
export const STALL_MS = 8000;
/** A load still not playing after this long is treated as a failed load. */
export const LOAD_WATCHDOG_MS = 20_000;
/** Delays between retries while the network is down; after the last one the player gives up. */
export const BACKOFF_MS: readonly number[] = [2000, 4000, 8000, 16_000, 30_000, 30_000];
/** How long a load's secondary requests wait for the element to start playing. */
export const START_GRACE_MS = 1000;
/** Tracks skipped in a row, because they would not play, before the player stops. */
export const MAX_SKIPS_IN_A_ROW = 2;
/**
 * Reloads of a stalling local copy before the player gives up on it: the stored file or its
 * local route is not getting better by itself, and reloading it for ever keeps the user
 * waiting in silence.
 */
export const MAX_LOCAL_RELOADS = 2;

export const DEFAULT_FAILURE_TEXT = 'آهنگ پخش نشد؛ دوباره تلاش کنید';
export const SKIP_TEXT = 'این آهنگ پخش نشد؛ آهنگ بعدی پخش میشود';

export const clampVolume = (v: number): number => Math.min(1, Math.max(0, v));

/** The address of a completed offline copy; the shell maps it to its local media route. */
export function localTrackUrl(id: TrackId): string | null {
  return isValidId(id, 'track') ? `http://trx.localhost/track/${encodeURIComponent(id)}` : null;
}

/** What a failed track-record request leads to. */
export type RecordFailure = { kind: 'reconnect' } | { kind: 'skip'; text: string } | { kind: 'fail'; text: string };

/** `online` is the browser's flag at the time of the failure. */
export function classifyRecordFailure(err: unknown, online: boolean): RecordFailure {
  if (!online || !(err instanceof ApiError) || err.status >= 500 || err.status === 429) return { kind: 'reconnect' };
  const text = err.message || DEFAULT_FAILURE_TEXT;
  if (err.status === 404 || err.status === 410) return { kind: 'skip', text };
  return { kind: 'fail', text };
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const isTextOrNull = (v: unknown) => v === null || typeof v === 'string';

function cleanArtists(value: unknown): QueueArtist[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const out: QueueArtist[] = [];
  for (const a of value) {
    if (!isObject(a) || typeof a.name !== 'string') continue;
    const id = typeof a.id === 'number' && Number.isSafeInteger(a.id) ? String(a.id) : a.id;
    out.push({ ...a, id: typeof id === 'string' ? id : '', name: a.name });
  }
  return out;
}

// Fields the surfaces read, with the form each must have. A field in another form is dropped
// (the record keeps the rest); the views then treat it as absent instead of failing on it.
const fieldChecks: ReadonlyArray<[string, (v: unknown) => boolean]> = [
  ['title', (v) => typeof v === 'string'],
  ['image', isTextOrNull],
  ['duration', (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0],
  ['url', isTextOrNull],
  ['stats_url', isTextOrNull],
  ['image_color', isTextOrNull],
  ['has_video', (v) => typeof v === 'boolean'],
  ['liked', (v) => typeof v === 'boolean'],
  ['disliked', (v) => typeof v === 'boolean'],
  ['album', (v) => v === null || isObject(v)],
];

/**
 * A track record from outside the page's own code (a saved queue, a fresh answer, a page of a
 * list) in the form the player and its views rely on, or null when it has no usable track id.
 * The id becomes text (the queue compares ids by identity); a field of the wrong type is
 * dropped; every other field is kept as it came.
 */
export function cleanTrack(value: unknown): QueueTrack | null {
  if (!isObject(value)) return null;
  const rawId = value.id;
  const id = typeof rawId === 'number' ? String(rawId) : rawId;
  if (typeof id !== 'string' || !isValidId(id, 'track')) return null;
  const out: Record<string, unknown> = { ...value, id };
  for (const [key, ok] of fieldChecks) if (key in out && out[key] !== undefined && !ok(out[key])) delete out[key];
  if ('artists' in out) {
    const artists = cleanArtists(out.artists);
    if (artists === undefined) delete out.artists;
    else out.artists = artists;
  }
  return out as unknown as QueueTrack;
}

/** The entries of a paged answer that are tracks, cleaned; everything else is left out. */
export function tracksOfPage(data: readonly unknown[]): QueueTrack[] {
  const out: QueueTrack[] = [];
  for (const entry of data) {
    if (!isObject(entry) || entry.type !== 'track') continue;
    const track = cleanTrack(entry);
    if (track) out.push(track);
  }
  return out;
}

/** Whether a stream address is worth handing to the element. */
export const hasAddress = (url: unknown): url is string => typeof url === 'string' && url !== '';
