// Keeps the music going when the queue runs short: a queue started from a paged list fetches
// the next page when fewer than three tracks follow the current one; a queue whose list has
// ended prepares the similar tracks of its last track and appends them near the end of that
// track (or when it ends, or on "next"). The queue then pages through the similar list, and
// when that list ends the newest last track seeds the next one. Only while repeat is off.
//
// Every answer is checked against the continuation generation (raised when another list
// starts, on stop and on restore) and against the queue it was asked for, so a late page of a
// list the user has left never lands in the new queue.
import { appendPage, appendSimilar, lastTrack, wantsMorePages, wantsSimilar, type PlayQueue, type QueueTrack, type TrackId } from './queue';
import type { PlayerApi } from './player-api';
import { tracksOfPage } from './player-utils';

export const PAGE_RETRY_MS = 5000;
export const MAX_PAGE_RETRIES = 3;
/** Pages in a row that add nothing before paging gives up (the list is looping). */
export const MAX_EMPTY_PAGES = 3;
/** Similar tracks are appended when fewer seconds than this remain of the last track. */
export const SIMILAR_LEAD_SEC = 5;

export interface ContinuationDeps {
  api: Pick<PlayerApi, 'page' | 'similarTracks'>;
  getQueue(): PlayQueue | null;
  setQueue(queue: PlayQueue): void;
}

export interface Continuation {
  /** After a successful load, and when the queue changes under a loaded track. */
  checks(): void;
  /** `loadMore`: the next page even when the queue is long enough or repeats. */
  fetchMore(forced: boolean): void;
  /** Appends the prepared similar tracks when the last track is current; whether any were added. */
  applySimilar(): boolean;
  hasPrepared(): boolean;
  dropPrepared(): void;
  /** Another list starts: counters reset, answers in flight are void. */
  newGeneration(): void;
  /** A different track starts loading: failed pages may be tried again. */
  resetFailures(): void;
  dispose(): void;
}

interface Prepared {
  seed: TrackId;
  tracks: QueueTrack[];
  page: number;
  hasNext: boolean;
}

export function createContinuation(deps: ContinuationDeps): Continuation {
  let generation = 0;
  let pageInFlight: number | null = null;
  let failures = 0;
  let retryTimer: ReturnType<typeof setTimeout> | undefined;
  let emptyPages = 0;
  let prepared: Prepared | null = null;
  let similarInFlight: TrackId | null = null;
  let exhausted: { generation: number; seed: TrackId } | null = null;

  const clearRetry = () => {
    if (retryTimer !== undefined) clearTimeout(retryTimer);
    retryTimer = undefined;
  };

  function fetchMore(forced: boolean): void {
    const q = deps.getQueue();
    const g = generation;
    if (!q || !q.pagination || pageInFlight === g) return;
    if (forced ? !q.pagination.hasNext : !wantsMorePages(q) || failures > MAX_PAGE_RETRIES) return;

    const { path, query, page } = q.pagination;
    const requested = page + 1;
    pageInFlight = g;
    let goOn = false;
    const settle = () => {
      if (pageInFlight === g) pageInFlight = null;
      if (goOn && g === generation) fetchMore(false);
    };
    deps.api.page(path, { ...query, page: requested }).then(
      (answer) => {
        const current = deps.getQueue();
        if (g !== generation || !current?.pagination || current.pagination.path !== path || current.pagination.page !== page) {
          return settle();
        }
        failures = 0;
        const tracks = tracksOfPage(answer.data);
        const answeredPage = typeof answer.page === 'number' && Number.isSafeInteger(answer.page) ? answer.page : 0;
        let next = appendPage(current, tracks, { path, ...(query ? { query } : {}), page: Math.max(answeredPage, requested), hasNext: answer.has_next_page === true });
        emptyPages = next.items.length > current.items.length ? 0 : emptyPages + 1;
        if (emptyPages > MAX_EMPTY_PAGES && next.pagination) next = { ...next, pagination: { ...next.pagination, hasNext: false } };
        goOn = emptyPages > 0 && next.pagination?.hasNext === true;
        // In flight until the queue is set, so the queue watch's own checks do not ask again.
        deps.setQueue(next);
        settle();
      },
      () => {
        if (g === generation) {
          failures += 1;
          if (failures <= MAX_PAGE_RETRIES) {
            clearRetry();
            retryTimer = setTimeout(() => {
              retryTimer = undefined;
              if (g === generation) fetchMore(false);
            }, PAGE_RETRY_MS);
          }
        }
        settle();
      },
    );
  }

  function prepareSimilar(): void {
    const q = deps.getQueue();
    const seed = q && lastTrack(q);
    if (!q || !seed || !wantsSimilar(q)) return;
    if (prepared?.seed === seed.id || similarInFlight === seed.id) return;
    if (exhausted && exhausted.generation === generation && exhausted.seed === seed.id) return;
    const g = generation;
    similarInFlight = seed.id;
    deps.api.similarTracks(seed.id, 1).then(
      (answer) => {
        if (similarInFlight === seed.id) similarInFlight = null;
        const current = deps.getQueue();
        if (g !== generation || !current || lastTrack(current)?.id !== seed.id) return;
        const page = typeof answer.page === 'number' && Number.isSafeInteger(answer.page) ? answer.page : 1;
        prepared = { seed: seed.id, tracks: tracksOfPage(answer.data), page, hasNext: answer.has_next_page === true };
      },
      () => {
        if (similarInFlight === seed.id) similarInFlight = null;
      },
    );
  }

  return {
    checks() {
      fetchMore(false);
      prepareSimilar();
    },
    fetchMore,
    applySimilar() {
      const q = deps.getQueue();
      if (!q || !prepared || q.repeat !== 'off' || q.index !== q.order.length - 1) return false;
      const p = prepared;
      prepared = null;
      if (lastTrack(q)?.id !== p.seed) {
        prepareSimilar();
        return false;
      }
      const next = appendSimilar(q, p.tracks, p.seed, p.page, p.hasNext);
      if (next.items.length === q.items.length) {
        exhausted = { generation, seed: p.seed };
        return false;
      }
      emptyPages = 0;
      deps.setQueue(next);
      return true;
    },
    hasPrepared: () => prepared !== null,
    dropPrepared() {
      prepared = null;
    },
    newGeneration() {
      generation += 1;
      failures = 0;
      emptyPages = 0;
      prepared = null;
      clearRetry();
    },
    resetFailures() {
      failures = 0;
    },
    dispose() {
      generation += 1;
      clearRetry();
    },
  };
}
