// Reading the player's state files back. They are plain JSON on disk, written by this or an
// older version of the program and possibly damaged or edited; the title bar, play bar and
// panel render what comes out of here on every start, so each element is checked and a bad
// one is dropped rather than trusted on its surface.
import { clampVolume, cleanTrack } from './player-utils';
import { isQueueListPath } from './player-api';
import type { PlayQueue, QueuePagination, QueueSource, QueueSourceType, QueueTrack, RepeatMode } from './queue';

export const PLAYER_STATE = 'player';
export const VOLUME_STATE = 'volume';
export const SHUFFLE_STATE = 'shuffle';

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

function parseJson(text: string | null | undefined): unknown {
  if (typeof text !== 'string' || text === '') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export interface StoredVolume {
  volume: number;
  lastVolume: number;
}

/** The `volume` state, or null when it holds no numeric volume. */
export function parseVolumeState(text: string | null | undefined): StoredVolume | null {
  const value = parseJson(text);
  if (!isObject(value) || typeof value.volume !== 'number' || !Number.isFinite(value.volume)) return null;
  const last = value.lastVolume;
  return {
    volume: clampVolume(value.volume),
    lastVolume: typeof last === 'number' && Number.isFinite(last) && last > 0 ? clampVolume(last) : 1,
  };
}

/** The `shuffle` state: a stored boolean, or null when none is stored. */
export function parseShuffleState(text: string | null | undefined): boolean | null {
  const value = parseJson(text);
  return typeof value === 'boolean' ? value : null;
}

const sourceTypes: ReadonlySet<string> = new Set<QueueSourceType>([
  'queue',
  'track',
  'home',
  'playlist',
  'list',
  'library',
  'search',
  'history',
  'discovery',
  'artist',
  'album',
]);
const sourceLists: ReadonlySet<unknown> = new Set(['album', 'similar', 'curated']);
const repeatModes: ReadonlySet<unknown> = new Set<RepeatMode>(['off', 'queue', 'track']);

function cleanSource(value: unknown): QueueSource | null {
  if (!isObject(value) || typeof value.type !== 'string' || !sourceTypes.has(value.type)) return null;
  const id = typeof value.id === 'number' && Number.isFinite(value.id) ? String(value.id) : value.id;
  if (id !== null && typeof id !== 'string') return null;
  const source: QueueSource = { type: value.type as QueueSourceType, id };
  return sourceLists.has(value.list) ? { ...source, list: value.list as NonNullable<QueueSource['list']> } : source;
}

function cleanPagination(value: unknown): QueuePagination | null {
  if (!isObject(value) || !isQueueListPath(value.path)) return null;
  const page = value.page;
  if (typeof page !== 'number' || !Number.isSafeInteger(page) || page < 0 || typeof value.hasNext !== 'boolean') return null;
  const pagination: QueuePagination = { path: value.path, page, hasNext: value.hasNext };
  if (value.query === undefined) return pagination;
  if (!isObject(value.query)) return null;
  const query: Record<string, string | number | boolean> = {};
  for (const [k, v] of Object.entries(value.query)) {
    if (k === 'page') continue;
    if (typeof v === 'string' || typeof v === 'boolean' || (typeof v === 'number' && Number.isFinite(v))) query[k] = v;
  }
  return { ...pagination, query };
}

/**
 * The queue of a saved `player` state with every element checked: items without a usable
 * track id are dropped (with their entries of `order`), `order` is rebuilt into a permutation
 * of what is left, and `index` stays on the saved track or, when that one was dropped, moves
 * to the track that followed it. Null when no track is left or the record is not a queue.
 */
export function cleanQueue(value: unknown): PlayQueue | null {
  if (!isObject(value) || !Array.isArray(value.items) || !Array.isArray(value.order)) return null;
  const newIndexOf = new Map<number, number>();
  const items: QueueTrack[] = [];
  value.items.forEach((raw, i) => {
    const track = cleanTrack(raw);
    if (!track) return;
    newIndexOf.set(i, items.length);
    items.push(track);
  });
  if (items.length === 0) return null;

  const savedIndex = typeof value.index === 'number' && Number.isInteger(value.index) ? value.index : 0;
  const order: number[] = [];
  const placed = new Set<number>();
  // The saved position's entry, or the first kept entry after it when it was dropped.
  let index: number | undefined;
  value.order.forEach((entry, pos) => {
    if (pos === savedIndex) index = order.length;
    const mapped = typeof entry === 'number' ? newIndexOf.get(entry) : undefined;
    if (mapped === undefined || placed.has(mapped)) return;
    placed.add(mapped);
    order.push(mapped);
  });
  if (index === undefined) index = savedIndex > 0 ? order.length - 1 : 0;
  index = Math.max(0, Math.min(index, order.length - 1));
  // Items the order left out still belong to the queue: they follow in their own order.
  for (let i = 0; i < items.length; i++) if (!placed.has(i)) order.push(i);

  const queue: PlayQueue = {
    items,
    order,
    index,
    shuffle: value.shuffle === true,
    repeat: repeatModes.has(value.repeat) ? (value.repeat as RepeatMode) : 'off',
    source: cleanSource(value.source),
    pagination: cleanPagination(value.pagination),
  };
  if (!Array.isArray(value.similar)) return queue;
  const ids = new Set(items.map((t) => t.id));
  const similar = value.similar.map((id) => (typeof id === 'number' ? String(id) : id)).filter((id): id is string => typeof id === 'string' && ids.has(id));
  return { ...queue, similar };
}

export interface StoredPlayer {
  queue: PlayQueue;
  positionSec: number;
}

/** The `player` state, or null when it is "null", unreadable or holds no playable queue. */
export function parsePlayerState(text: string | null | undefined): StoredPlayer | null {
  const value = parseJson(text);
  if (!isObject(value)) return null;
  const queue = cleanQueue(value.queue);
  if (!queue) return null;
  const pos = value.positionSec;
  return { queue, positionSec: typeof pos === 'number' && Number.isFinite(pos) && pos > 0 ? pos : 0 };
}
