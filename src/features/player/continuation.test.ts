import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NetworkError } from '../../platform/errors';
import { playerHarness, settle, track, type PlayerHarness } from './testing/player-harness';

const list = (n: number, prefix = 't') => Array.from({ length: n }, (_, i) => track(`${prefix}${i + 1}`));
const asEntries = (tracks: ReturnType<typeof list>) => tracks.map((t) => ({ ...t, type: 'track' }));
const playlist = { type: 'playlist', id: 'p1' } as const;
const pagination = { path: 'playlists/p1/tracks', page: 1, hasNext: true };

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const ids = (h: PlayerHarness) => h.ops().queue!.items.map((t) => t.id);

/** The checks run once the element has started; this lets it start and the answers land. */
async function started(h: PlayerHarness) {
  await settle();
  h.engine.emit('playing');
  await settle();
}

describe('more pages of the list', () => {
  it.each([
    ['the 48th of 50 (two follow) fetches page 2', 47, 1],
    ['the 47th of 50 (three follow) fetches nothing', 46, 0],
  ])('%s', async (_name, index, calls) => {
    const h = playerHarness();
    h.api.page.mockResolvedValue({ data: asEntries(list(2, 'n')), page: 2, has_next_page: false });
    h.ops().playTracks(list(50), index, playlist, pagination);
    await started(h);
    expect(h.api.page).toHaveBeenCalledTimes(calls);
    if (calls) {
      expect(h.api.page).toHaveBeenCalledWith('playlists/p1/tracks', { page: 2 });
      expect(ids(h).slice(-2)).toEqual(['n1', 'n2']);
      expect(h.ops().queue!.pagination).toEqual({ path: 'playlists/p1/tracks', page: 2, hasNext: false });
    }
  });

  it('fetches nothing by itself while the queue repeats, but loadMore still does', async () => {
    const h = playerHarness();
    h.ops().playTracks(list(5), 0, playlist, pagination);
    h.ops().cycleRepeat();
    for (let i = 0; i < 4; i++) h.ops().next();
    await settle();
    expect(h.current()?.id).toBe('t5');
    expect(h.api.page).not.toHaveBeenCalled();
    h.ops().loadMore();
    await settle();
    expect(h.api.page).toHaveBeenCalledTimes(1);
  });

  it('ends paging after the fourth page in a row that adds nothing, asking for each at once', async () => {
    const h = playerHarness();
    const queued = list(2);
    h.api.page.mockImplementation(async (_path, query) => ({ data: asEntries(queued), page: query.page as number, has_next_page: true }));
    h.ops().playTracks(queued, 0, playlist, pagination);
    await started(h);
    expect(h.api.page.mock.calls.map((c) => c[1])).toEqual([{ page: 2 }, { page: 3 }, { page: 4 }, { page: 5 }]);
    expect(h.ops().queue!.pagination).toMatchObject({ page: 5, hasNext: false });
  });

  it('retries a failed page after 5 s at most three times; then only loadMore or another track asks again', async () => {
    const h = playerHarness();
    h.api.page.mockRejectedValue(new NetworkError());
    h.ops().playTracks(list(2), 0, playlist, pagination);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(h.api.page).toHaveBeenCalledTimes(4);
    h.ops().loadMore();
    await settle();
    expect(h.api.page).toHaveBeenCalledTimes(5);
    h.ops().next();
    await started(h);
    expect(h.api.page.mock.calls.length).toBeGreaterThan(5);
  });

  it('drops a page that arrives after another list has started', async () => {
    const h = playerHarness();
    let answer: (v: unknown) => void = () => undefined;
    h.api.page.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)) as never);
    h.ops().playTracks(list(2), 0, playlist, { ...pagination, page: 2 });
    await started(h);
    h.ops().playTracks(list(4, 'o'), 0, { type: 'album', id: 'x' });
    answer({ data: asEntries(list(3, 'late')), page: 3, has_next_page: false });
    await settle();
    expect(ids(h)).toEqual(['o1', 'o2', 'o3', 'o4']);
  });
});

describe('similar tracks when the list has ended', () => {
  it('prepares them for a single track at once and appends them 5 s before its end', async () => {
    const h = playerHarness();
    h.api.similarTracks.mockResolvedValue({ data: [...asEntries(list(2, 's')), { id: 'x', type: 'album' }], page: 1, has_next_page: true });
    h.ops().playTracks([track('a')], 0, playlist);
    await started(h);
    expect(h.api.similarTracks).toHaveBeenCalledWith('a', 1);
    h.engine.emit('playing');
    h.engine.dur = 200;
    h.engine.at(194);
    expect(ids(h)).toEqual(['a']);
    h.engine.at(195.5);
    expect(h.ops().queue).toMatchObject({ similar: ['s1', 's2'], pagination: { path: 'tracks/a/similar', page: 1, hasNext: true } });
    expect(ids(h)).toEqual(['a', 's1', 's2']);
  });

  it('moves to the first similar track when next is pressed on the last track', async () => {
    const h = playerHarness();
    h.api.similarTracks.mockResolvedValue({ data: asEntries(list(2, 's')), page: 1, has_next_page: false });
    h.ops().playTracks([track('a'), track('b')], 1, playlist);
    await started(h);
    h.ops().next();
    expect(h.current()?.id).toBe('s1');
  });

  it('does not ask again for a seed whose similar tracks were all queued, until a new queue starts', async () => {
    const h = playerHarness();
    const queued = [track('a'), track('b')];
    h.api.similarTracks.mockResolvedValue({ data: asEntries(queued), page: 1, has_next_page: false });
    h.ops().playTracks(queued, 1, playlist);
    await started(h);
    h.engine.emit('ended');
    await settle();
    expect(ids(h)).toEqual(['a', 'b']);
    h.ops().previous();
    h.ops().next();
    await settle();
    expect(h.api.similarTracks).toHaveBeenCalledTimes(1);
    h.ops().playTracks(queued, 1, playlist);
    await started(h);
    expect(h.api.similarTracks).toHaveBeenCalledTimes(2);
  });

  it('reports appended similar tracks under the similar list', async () => {
    const h = playerHarness();
    h.api.similarTracks.mockResolvedValue({ data: asEntries([track('s1', { stats_url: '/external/visitpost/s1' })]), page: 1, has_next_page: false });
    h.api.track.mockImplementation(async (id: string) => ({ id }));
    h.ops().playTracks([track('a')], 0, { type: 'home', id: 'featured-track' });
    await started(h);
    h.ops().next();
    h.engine.emit('playing');
    h.engine.at(0);
    h.engine.playTo(3);
    await h.player.reportNow();
    expect(h.api.postStats.mock.calls[0]?.[1]).toMatchObject({ playback_source: 'track_similar_list', playback_duration: 3 });
  });
});
