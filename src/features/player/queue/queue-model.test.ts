import { describe, expect, it, vi } from 'vitest';

import {
  advance,
  appendPage,
  appendSimilar,
  appendTracks,
  createQueue,
  currentTrack,
  deriveSimilar,
  insertNext,
  isActive,
  isBusy,
  lastTrack,
  moveUpcomingEntry,
  nextRepeat,
  queueHas,
  removeAtPosition,
  shuffleList,
  stepBack,
  toggleQueueShuffle,
  togglePlayback,
  upcoming,
  wantsMorePages,
  wantsSimilar,
  type PlayerStatus,
  type PlayQueue,
  type QueuePagination,
  type QueueTrack,
  type RandomSource,
} from './index';

// ---- fixtures ---------------------------------------------------------------------------------

interface Track extends QueueTrack {
  readonly album: string;
}

function deepFreeze<V>(value: V): V {
  if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const v of Object.values(value)) deepFreeze(v);
  }
  return value;
}

// Tracks carry a field the model does not know, to show that records ride along untouched.
function track(id: string): Track {
  return deepFreeze({ id, title: `title ${id}`, album: `album of ${id}` });
}

function tracks(ids: string): Track[] {
  return ids.split(' ').filter(Boolean).map(track);
}

interface QueueShape {
  readonly index?: number;
  readonly order?: readonly number[];
  readonly shuffle?: boolean;
  readonly repeat?: PlayQueue['repeat'];
  readonly pagination?: QueuePagination | null;
  readonly similar?: readonly string[];
}

// A frozen queue of the given ids in list order, with only what differs from createQueue stated.
// A bracketed id ("a [b] c") is the current one.
function queueOf(ids: string, shape: QueueShape = {}): PlayQueue<Track> {
  const words = ids.split(' ').filter(Boolean);
  const marked = words.findIndex((w) => w.startsWith('['));
  const { index = Math.max(marked, 0), pagination = null, ...rest } = shape;
  const items = tracks(words.map((w) => w.replace(/[[\]]/g, '')).join(' '));
  const base = createQueue(items, index, { type: 'playlist', id: 'p1' }, pagination);
  return deepFreeze({ ...base, index, ...rest });
}

// The queue's ids in play order, the current one in brackets: "a [b] c".
function played(q: PlayQueue<Track> | null): string | null {
  if (q === null) return null;
  return q.order.map((i, pos) => (pos === q.index ? `[${q.items[i]?.id}]` : q.items[i]?.id)).join(' ');
}

function expectInvariants(q: PlayQueue<QueueTrack>): void {
  expect([...q.order].sort((a, b) => a - b)).toEqual(q.items.map((_, i) => i));
  if (q.order.length > 0) {
    expect(Number.isInteger(q.index) && q.index >= 0 && q.index < q.order.length).toBe(true);
    expect(currentTrack(q)).not.toBeNull();
  } else {
    expect(q.index).toBe(0);
  }
}

// Deterministic random sources.
const always =
  (x: number): RandomSource =>
  () =>
    x;

function seeded(seed: number): RandomSource {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const page = (n: number, hasNext: boolean, path = 'playlists/p1/tracks'): QueuePagination => ({
  path,
  page: n,
  hasNext,
});

// ---- construction and reading -----------------------------------------------------------------

describe('createQueue', () => {
  it.each([
    { name: 'index kept', ids: 'a b c', index: 1, expected: 1 },
    { name: 'index past the end clamped', ids: 'a b c', index: 7, expected: 2 },
    { name: 'negative index clamped', ids: 'a b c', index: -1, expected: 0 },
    { name: 'fractional index falls back to 0', ids: 'a b c', index: 1.5, expected: 0 },
    { name: 'empty list', ids: '', index: 3, expected: 0 },
  ])('$name', ({ ids, index, expected }) => {
    const items = deepFreeze(tracks(ids));
    const source = { type: 'album', id: 'x' } as const;
    const q = createQueue(items, index, source, page(1, true));
    expect(q).toEqual({
      items,
      order: items.map((_, i) => i),
      index: expected,
      shuffle: false,
      repeat: 'off',
      source,
      pagination: page(1, true),
    });
    expect(q.items).not.toBe(items);
    expectInvariants(q);
  });

  it('writes exactly the stored JSON keys', () => {
    const q = createQueue(tracks('a'), 0, { type: 'queue', id: null }, null);
    expect(Object.keys(JSON.parse(JSON.stringify(q)))).toEqual([
      'items',
      'order',
      'index',
      'shuffle',
      'repeat',
      'source',
      'pagination',
    ]);
    const withSimilar = appendSimilar(q, tracks('b'), 'a', 1, false);
    expect(JSON.parse(JSON.stringify(withSimilar))).toMatchObject({
      similar: ['b'],
      pagination: { path: 'tracks/a/similar', page: 1, hasNext: false },
    });
  });
});

describe('reading a queue', () => {
  it('follows the play order, not the items order', () => {
    const q = queueOf('a b c d', { order: [2, 0, 3, 1], index: 1, shuffle: true });
    expect(currentTrack(q)?.id).toBe('a');
    expect(currentTrack(q)?.album).toBe('album of a');
    expect(lastTrack(q)?.id).toBe('b');
    expect(upcoming(q).map(({ track: t, pos }) => [t.id, pos])).toEqual([
      ['d', 2],
      ['b', 3],
    ]);
    expect([queueHas(q, 'c'), queueHas(q, 'z')]).toEqual([true, false]);
  });

  it('gives nothing for an empty queue', () => {
    const q = queueOf('');
    expect([currentTrack(q), lastTrack(q), upcoming(q), queueHas(q, 'a')]).toEqual([null, null, [], false]);
  });
});

// ---- moving through the queue -----------------------------------------------------------------

describe('advance', () => {
  it.each([
    { repeat: 'off', auto: true, from: '[a] b c', to: 'a [b] c' },
    { repeat: 'off', auto: true, from: 'a b [c]', to: null },
    { repeat: 'off', auto: false, from: 'a b [c]', to: null },
    { repeat: 'queue', auto: true, from: 'a b [c]', to: '[a] b c' },
    { repeat: 'queue', auto: false, from: 'a b [c]', to: '[a] b c' },
    { repeat: 'track', auto: true, from: 'a [b] c', to: 'same' },
    { repeat: 'track', auto: true, from: 'a b [c]', to: 'same' },
    { repeat: 'track', auto: false, from: 'a [b] c', to: 'a b [c]' },
    { repeat: 'track', auto: false, from: 'a b [c]', to: '[a] b c' },
  ] as const)('repeat $repeat, auto $auto: $from → $to', ({ repeat, auto, from, to }) => {
    const q = queueOf(from, { repeat });
    const next = advance(q, auto);
    if (to === 'same') expect(next).toBe(q);
    else expect(played(next)).toBe(to);
  });

  it('ends an empty queue even when repeating', () => {
    expect(advance(queueOf('', { repeat: 'queue' }), false)).toBeNull();
  });
});

describe('stepBack', () => {
  it.each([
    { sec: 3.01, repeat: 'off', from: 'a [b] c', to: 'a [b] c', restart: true },
    { sec: 3.0, repeat: 'off', from: 'a [b] c', to: '[a] b c', restart: false },
    { sec: 2.5, repeat: 'off', from: 'a b [c]', to: 'a [b] c', restart: false },
    { sec: 0, repeat: 'off', from: '[a] b c', to: '[a] b c', restart: true },
    { sec: 0, repeat: 'queue', from: '[a] b c', to: 'a b [c]', restart: false },
    { sec: 0, repeat: 'queue', from: '[a] b', to: 'a [b]', restart: false },
    { sec: 0, repeat: 'track', from: '[a] b c', to: '[a] b c', restart: true },
    { sec: 0, repeat: 'queue', from: '[a]', to: '[a]', restart: true },
  ] as const)('$from at $sec s, repeat $repeat → $to, restart $restart', ({ sec, repeat, from, to, restart }) => {
    const q = queueOf(from, { repeat });
    const r = stepBack(q, sec);
    expect({ played: played(r.q), restart: r.restart }).toEqual({ played: to, restart });
    if (restart) expect(r.q).toBe(q);
  });
});

describe('nextRepeat', () => {
  it.each([
    ['off', 'queue'],
    ['queue', 'track'],
    ['track', 'off'],
  ] as const)('%s → %s', (from, to) => {
    expect(nextRepeat(queueOf('a', { repeat: from })).repeat).toBe(to);
  });
});

// ---- shuffle ----------------------------------------------------------------------------------

describe('shuffleList', () => {
  it.each([
    { name: 'random near 1 swaps nothing', random: always(0.999), expected: [0, 1, 2, 3] },
    // i=3 swaps with 0, i=2 with 0, i=1 with 0.
    { name: 'random 0 swaps each with the first', random: always(0), expected: [1, 2, 3, 0] },
  ])('$name', ({ random, expected }) => {
    const input = deepFreeze([0, 1, 2, 3]);
    expect(shuffleList(input, random)).toEqual(expected);
  });

  it('reaches every permutation of three', () => {
    const random = seeded(7);
    const seen = new Set<string>();
    for (let k = 0; k < 200; k++) seen.add(shuffleList(['a', 'b', 'c'], random).join(''));
    expect(seen.size).toBe(6);
  });
});

describe('toggleQueueShuffle', () => {
  it('puts the current track first, then every other item, and back to list order on the same track', () => {
    const q = queueOf('a b c d e', { index: 2 });
    const on = toggleQueueShuffle(q, seeded(3));
    expect(on.shuffle).toBe(true);
    expect(on.index).toBe(0);
    expect(on.order[0]).toBe(2);
    expect([...on.order.slice(1)].sort()).toEqual([0, 1, 3, 4]);
    expect(on.items).toBe(q.items);

    const off = toggleQueueShuffle(deepFreeze(on));
    expect(played(off)).toBe('a b [c] d e');
    expect(off.shuffle).toBe(false);
  });

  it('uses the injected random source', () => {
    const on = toggleQueueShuffle(queueOf('a b c d e', { index: 2 }), always(0));
    // The rest [0, 1, 3, 4] shuffled with j = 0 at every step.
    expect(on.order).toEqual([2, 1, 3, 4, 0]);
  });

  it('turning off keeps the track that is current in the shuffled order', () => {
    const q = queueOf('a b c d e', { order: [2, 1, 3, 4, 0], index: 3, shuffle: true });
    expect(played(toggleQueueShuffle(q))).toBe('a b c d [e]');
  });

  it('copes with an empty queue both ways', () => {
    const on = toggleQueueShuffle(queueOf(''));
    expect(on).toMatchObject({ order: [], index: 0, shuffle: true });
    expect(toggleQueueShuffle(deepFreeze(on))).toMatchObject({ order: [], index: 0, shuffle: false });
  });
});

// ---- adding tracks ----------------------------------------------------------------------------

describe('appendPage', () => {
  it.each([
    { name: 'new tracks in page order', ids: 'a b', pageIds: 'c d', expected: '[a] b c d', items: 'a b c d' },
    { name: 'all already queued', ids: 'a b', pageIds: 'b a', expected: '[a] b', items: 'a b' },
    { name: 'duplicates in the page: first wins', ids: 'a', pageIds: 'b a b c', expected: '[a] b c', items: 'a b c' },
    { name: 'empty page', ids: 'a', pageIds: '', expected: '[a]', items: 'a' },
  ])('$name', ({ ids, pageIds, expected, items }) => {
    const q = queueOf(ids, { pagination: page(1, true) });
    const next = appendPage(q, tracks(pageIds), page(2, false));
    expect(played(next)).toBe(expected);
    expect(next.items.map((t) => t.id).join(' ')).toBe(items);
    expect(next.pagination).toEqual(page(2, false));
    expect('similar' in next).toBe(false);
  });

  it('shuffles only the new entries among themselves when the queue is shuffled', () => {
    const q = queueOf('a b c', { order: [2, 0, 1], index: 1, shuffle: true });
    const next = appendPage(q, tracks('d e f'), page(2, true), always(0));
    // Items 3, 4, 5 shuffled with j = 0: [4, 5, 3].
    expect(next.order).toEqual([2, 0, 1, 4, 5, 3]);
    expect(next.index).toBe(1);
  });

  it('records the new ids in similar when the queue has it', () => {
    const q = queueOf('s x', { similar: ['x'], pagination: page(1, true, 'tracks/s/similar') });
    const next = appendPage(q, tracks('x y z'), page(2, false, 'tracks/s/similar'));
    expect(next.similar).toEqual(['x', 'y', 'z']);
  });
});

describe('appendTracks', () => {
  it('appends unqueued tracks in the given order, even when shuffled, and leaves paging alone', () => {
    const q = queueOf('a b c', {
      order: [1, 2, 0],
      shuffle: true,
      similar: ['c'],
      pagination: page(1, true),
    });
    const next = appendTracks(q, tracks('e a d e'));
    expect(next.order).toEqual([1, 2, 0, 3, 4]);
    expect(next.items.map((t) => t.id)).toEqual(['a', 'b', 'c', 'e', 'd']);
    expect(next.items.length - q.items.length).toBe(2);
    expect(next.similar).toBe(q.similar);
    expect(next.pagination).toBe(q.pagination);
  });
});

describe('insertNext', () => {
  it.each([
    { name: 'upcoming named first, then the new ones', from: '[x] y B z', given: 'A B C', to: '[x] B A C y z' },
    { name: 'order of the call kept among moved', from: '[x] p q r', given: 'r p', to: '[x] r p q' },
    { name: 'later upcoming duplicate is the one moved', from: '[x] B y B', given: 'B', to: '[x] B B y' },
    { name: 'second mention of an upcoming id is new', from: '[x] B', given: 'B B', to: '[x] B B' },
    { name: 'current track goes again as a new item', from: '[x] y', given: 'x', to: '[x] x y' },
    { name: 'played track goes again as a new item', from: 'p [x] y', given: 'p', to: 'p [x] p y' },
    { name: 'into an empty queue', from: '', given: 'A B', to: '[A] B' },
  ])('$name', ({ from, given, to }) => {
    const next = insertNext(queueOf(from), tracks(given));
    expect(played(next)).toBe(to);
    expectInvariants(next);
  });

  it('keeps the items in place and appends only the new ones', () => {
    const q = queueOf('x y B z', {
      order: [1, 0, 3, 2],
      index: 1,
      shuffle: true,
      repeat: 'queue',
      pagination: page(2, true),
    });
    const next = insertNext(q, tracks('A B'));
    expect(next.items.map((t) => t.id)).toEqual(['x', 'y', 'B', 'z', 'A']);
    expect(played(next)).toBe('y [x] B A z');
    expect(next).toMatchObject({ shuffle: true, repeat: 'queue', pagination: page(2, true) });
  });

  it('takes placed tracks out of similar, except the current one', () => {
    const q = queueOf('s p c u', { index: 2, similar: ['p', 'c', 'u'] });
    const next = insertNext(q, tracks('p c u'));
    // p is played and c is current: both become new items; u is upcoming and moves.
    expect(played(next)).toBe('s p [c] u p c');
    expect(next.similar).toEqual(['c', 'u']);
  });
});

// ---- removing and moving ----------------------------------------------------------------------

describe('removeAtPosition', () => {
  it.each([
    { name: 'before the current', from: 'a b [c] d e', pos: 0, to: 'b [c] d e' },
    { name: 'the current: the next becomes current', from: 'a b [c] d e', pos: 2, to: 'a b [d] e' },
    { name: 'the current at the end: the new last', from: 'a b [c]', pos: 2, to: 'a [b]' },
    { name: 'after the current', from: 'a b [c] d e', pos: 4, to: 'a b [c] d' },
  ])('$name', ({ from, pos, to }) => {
    const next = removeAtPosition(queueOf(from), pos);
    expect(played(next)).toBe(to);
    if (next) expectInvariants(next);
  });

  it('renumbers the order when the items are shuffled', () => {
    const q = queueOf('a b c d', { order: [3, 1, 0, 2], index: 2, shuffle: true });
    const next = removeAtPosition(q, 1);
    expect(next?.items.map((t) => t.id)).toEqual(['a', 'c', 'd']);
    expect(next?.order).toEqual([2, 0, 1]);
    expect(played(next)).toBe('d [a] c');
  });

  it.each([-1, 3, 1.5, Number.NaN])('returns the same queue for position %s', (pos) => {
    const q = queueOf('a b c');
    expect(removeAtPosition(q, pos)).toBe(q);
  });

  it('gives null for the only entry', () => {
    expect(removeAtPosition(queueOf('a'), 0)).toBeNull();
  });

  it.each([
    { name: 'id gone from the queue leaves similar', ids: 's x y', pos: 1, expected: ['y'] },
    { name: 'id still queued stays in similar', ids: 's x y x', pos: 1, expected: ['x', 'y'] },
  ])('$name', ({ ids, pos, expected }) => {
    const next = removeAtPosition(queueOf(ids, { similar: ['x', 'y'] }), pos);
    expect(next?.similar).toEqual(expected);
  });
});

describe('moveUpcomingEntry', () => {
  it.each([
    { from: 3, to: 2, expected: 'a [b] d c e' },
    { from: 2, to: 4, expected: 'a [b] d e c' },
    { from: 4, to: 2, expected: 'a [b] e c d' },
  ])('moves $from to $to', ({ from, to, expected }) => {
    expect(played(moveUpcomingEntry(queueOf('a [b] c d e'), from, to))).toBe(expected);
  });

  it.each([
    { name: 'the current entry', from: 1, to: 3 },
    { name: 'a played entry', from: 0, to: 3 },
    { name: 'to the current position', from: 3, to: 1 },
    { name: 'to a played position', from: 3, to: 0 },
    { name: 'onto itself', from: 3, to: 3 },
    { name: 'from outside', from: 5, to: 3 },
    { name: 'to outside', from: 3, to: 5 },
  ])('refuses $name', ({ from, to }) => {
    const q = queueOf('a [b] c d e');
    expect(moveUpcomingEntry(q, from, to)).toBe(q);
  });
});

// ---- continuation -----------------------------------------------------------------------------

describe('wantsMorePages and wantsSimilar', () => {
  const fifty = Array.from({ length: 50 }, (_, i) => `t${i}`).join(' ');
  it.each([
    { follow: 2, repeat: 'off', pg: page(1, true), more: true, similar: false },
    { follow: 3, repeat: 'off', pg: page(1, true), more: false, similar: false },
    { follow: 2, repeat: 'queue', pg: page(1, true), more: false, similar: false },
    { follow: 0, repeat: 'track', pg: null, more: false, similar: false },
    { follow: 2, repeat: 'off', pg: page(3, false), more: false, similar: true },
    { follow: 0, repeat: 'off', pg: null, more: false, similar: true },
    { follow: 3, repeat: 'off', pg: null, more: false, similar: false },
  ] as const)('$follow after the current, repeat $repeat, paging $pg', ({ follow, repeat, pg, more, similar }) => {
    const q = queueOf(fifty, { index: 49 - follow, repeat, pagination: pg });
    expect({ more: wantsMorePages(q), similar: wantsSimilar(q) }).toEqual({ more, similar });
  });
});

describe('appendSimilar', () => {
  it('starts similar, appends the new tracks and pages through the seed’s similar list', () => {
    const q = queueOf('a s', { index: 1, pagination: { ...page(4, false), query: { sort: 'new' } } });
    const next = appendSimilar(q, tracks('a x y'), 's', 1, true);
    expect(played(next)).toBe('a [s] x y');
    expect(next.similar).toEqual(['x', 'y']);
    expect(next.pagination).toEqual({ path: 'tracks/s/similar', page: 1, hasNext: true });
  });

  it('records an empty similar list when nothing was new', () => {
    const next = appendSimilar(queueOf('a s'), tracks('a'), 's', 1, false);
    expect(next.items.length).toBe(2);
    expect(next.similar).toEqual([]);
  });

  it('keeps the seed id to one path segment', () => {
    const next = appendSimilar(queueOf('a'), tracks('b'), '../users/me', 1, false);
    expect(next.pagination?.path).toBe('tracks/..%2Fusers%2Fme/similar');
  });
});

describe('deriveSimilar', () => {
  it.each([
    { name: 'items after the seed', path: 'tracks/s/similar', ids: 'a s x y', expected: ['x', 'y'] },
    { name: 'seed last', path: 'tracks/s/similar', ids: 'a s', expected: [] },
    { name: 'encoded seed id', path: 'tracks/s%2F1/similar', ids: 'a s/1 x', expected: ['x'] },
    { name: 'another list', path: 'playlists/s/tracks', ids: 'a s x', expected: undefined },
    { name: 'two segments for the id', path: 'tracks/s/t/similar', ids: 'a s x', expected: undefined },
    { name: 'seed not queued', path: 'tracks/q/similar', ids: 'a s x', expected: undefined },
    { name: 'malformed escape', path: 'tracks/%E0/similar', ids: 'a s x', expected: undefined },
  ])('$name', ({ path, ids, expected }) => {
    const q = queueOf(ids, { pagination: page(1, true, path) });
    const next = deriveSimilar(q);
    expect(next.similar).toEqual(expected);
    if (expected === undefined) expect(next).toBe(q);
  });

  it('leaves a queue that has similar or no pagination as it is', () => {
    const withSimilar = queueOf('s x', { similar: [], pagination: page(1, true, 'tracks/s/similar') });
    const unpaged = queueOf('s x');
    expect(deriveSimilar(withSimilar)).toBe(withSimilar);
    expect(deriveSimilar(unpaged)).toBe(unpaged);
  });

  it('rebuilds what appendSimilar recorded after a save without it', () => {
    const q = appendSimilar(queueOf('a s'), tracks('x y'), 's', 1, true);
    const { similar, ...saved } = JSON.parse(JSON.stringify(q)) as PlayQueue<Track>;
    expect(deriveSimilar(saved).similar).toEqual(similar);
  });
});

// ---- status -----------------------------------------------------------------------------------

describe('player status', () => {
  it.each([
    { status: 'idle', busy: false, active: false, calls: 'toggle' },
    { status: 'loading', busy: true, active: true, calls: 'pause' },
    { status: 'playing', busy: true, active: true, calls: 'pause' },
    { status: 'paused', busy: false, active: false, calls: 'toggle' },
    { status: 'reconnecting', busy: false, active: true, calls: 'pause' },
  ] as const)('$status', ({ status, busy, active, calls }) => {
    expect([isBusy(status), isActive(status)]).toEqual([busy, active]);
    const player = { status: status as PlayerStatus, pause: vi.fn(), toggle: vi.fn() };
    togglePlayback(player);
    expect([player.pause.mock.calls.length, player.toggle.mock.calls.length]).toEqual(
      calls === 'pause' ? [1, 0] : [0, 1],
    );
  });
});

// ---- invariants across operations -------------------------------------------------------------

describe('invariants', () => {
  it('hold through long random sequences of operations, without mutating any input', () => {
    for (const seed of [1, 2, 3, 4, 5]) {
      const random = seeded(seed);
      const pick = (n: number) => Math.floor(random() * n);
      const someTracks = () =>
        Array.from({ length: pick(5) }, () => track(`t${pick(12)}`));
      let q: PlayQueue<Track> = deepFreeze(createQueue(someTracks(), 0, null, page(1, true)));

      for (let step = 0; step < 400; step++) {
        const n = q.order.length;
        const ops: Array<() => PlayQueue<Track> | null> = [
          () => advance(q, random() < 0.5),
          () => stepBack(q, random() * 6).q,
          () => toggleQueueShuffle(q, random),
          () => nextRepeat(q),
          () => appendPage(q, someTracks(), page(pick(5), random() < 0.5), random),
          () => appendTracks(q, someTracks()),
          () => insertNext(q, someTracks()),
          () => removeAtPosition(q, pick(n + 2) - 1),
          () => moveUpcomingEntry(q, pick(n + 1), pick(n + 1)),
          () => appendSimilar(q, someTracks(), `t${pick(12)}`, 1, random() < 0.5, random),
          () => deriveSimilar(q),
        ];
        const before = JSON.stringify(q);
        const next = ops[pick(ops.length)]?.() ?? null;
        expect(JSON.stringify(q)).toBe(before);
        if (next === null) {
          q = deepFreeze(createQueue(someTracks(), 0, null, null));
          continue;
        }
        expectInvariants(next);
        if (next.similar) expect(next.similar.every((id) => queueHas(next, id))).toBe(true);
        q = deepFreeze(next);
      }
    }
  });
});
