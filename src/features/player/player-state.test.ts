import { describe, expect, it } from 'vitest';
import { parsePlayerState, parseShuffleState, parseVolumeState } from './player-state';

const t = (id: string, extra: Record<string, unknown> = {}) => ({ id, title: id, duration: 100, ...extra });
const saved = (queue: Record<string, unknown>, positionSec: unknown = 12) =>
  JSON.stringify({ queue: { items: [t('a'), t('b'), t('c')], order: [0, 1, 2], index: 1, shuffle: false, repeat: 'off', source: null, pagination: null, ...queue }, positionSec });

describe('the saved queue', () => {
  it.each([
    // unreadable or empty
    ['no file', null, null],
    ['"null"', 'null', null],
    ['truncated JSON', saved({}).slice(0, 40), null],
    ['items that are not a list', saved({ items: { 0: t('a') } }), null],
    ['no track with a usable id', saved({ items: [{ id: '../logout' }, { title: 'x' }, 7] }), null],
  ])('starts empty from %s', (_name, text, expected) => {
    expect(parsePlayerState(text)).toBe(expected);
  });

  it.each([
    {
      name: 'a dropped item takes its order entries with it and the index stays on the saved track',
      queue: { items: [t('a'), { id: 'b/../x' }, t('c')], order: [1, 0, 2], index: 2 },
      ids: ['a', 'c'],
      order: [0, 1],
      index: 1,
    },
    {
      name: 'a dropped current track gives way to the one after it',
      queue: { items: [t('a'), 'junk', t('c')], order: [0, 1, 2], index: 1 },
      ids: ['a', 'c'],
      order: [0, 1],
      index: 1,
    },
    {
      name: 'an order with unknown, repeated and missing entries is rebuilt into a permutation',
      queue: { order: [2, 2, 9, 'x'], index: 0 },
      ids: ['a', 'b', 'c'],
      order: [2, 0, 1],
      index: 0,
    },
    {
      name: 'an index outside the order is clamped',
      queue: { index: 40 },
      ids: ['a', 'b', 'c'],
      order: [0, 1, 2],
      index: 2,
    },
  ])('$name', ({ queue, ids, order, index }) => {
    const q = parsePlayerState(saved(queue))!.queue;
    expect({ ids: q.items.map((i) => i.id), order: q.order, index: q.index }).toEqual({ ids, order, index });
  });

  it('drops fields of the wrong form and keeps the rest of the record', () => {
    const q = parsePlayerState(
      saved({ items: [t('a', { title: 5, artists: 'x', duration: -1, url: 3, extra: { kept: true } }), t('b', { artists: [{ id: 4, name: 'N' }, 'junk'] }), t(7 as never)] }),
    )!.queue;
    expect(q.items[0]).toEqual({ id: 'a', extra: { kept: true } });
    expect(q.items[1]?.artists).toEqual([{ id: '4', name: 'N' }]);
    expect(q.items[2]?.id).toBe('7');
  });

  it.each([
    ['an unknown repeat mode', { repeat: 'forever' }, { repeat: 'off' }],
    ['an unknown source type', { source: { type: 'evil', id: '1' } }, { source: null }],
    ['a list path that leaves the API', { pagination: { path: '/external/visitpost/x', page: 1, hasNext: true } }, { pagination: null }],
    ['a list path with dot segments', { pagination: { path: 'playlists/../../logout', page: 1, hasNext: true } }, { pagination: null }],
    ['a page that is not a whole number', { pagination: { path: 'playlists/1/tracks', page: 1.5, hasNext: true } }, { pagination: null }],
    [
      'a good pagination, whose query loses what cannot be sent',
      { pagination: { path: 'playlists/1/tracks', page: 2, hasNext: true, query: { sort: 'new', page: 9, bad: {} } } },
      { pagination: { path: 'playlists/1/tracks', page: 2, hasNext: true, query: { sort: 'new' } } },
    ],
    ['similar ids of tracks no longer queued', { similar: ['b', 'zz', 3] }, { similar: ['b'] }],
  ])('%s', (_name, queue, expected) => {
    expect(parsePlayerState(saved(queue))!.queue).toMatchObject(expected);
  });

  it.each([
    ['a position', 12, 12],
    ['a negative position', -4, 0],
    ['a position as text', '12', 0],
  ])('%s', (_name, pos, expected) => {
    expect(parsePlayerState(saved({}, pos))!.positionSec).toBe(expected);
  });
});

describe('volume and shuffle', () => {
  it.each([
    ['a volume and its last level', '{"volume":0.4,"lastVolume":0.8}', { volume: 0.4, lastVolume: 0.8 }],
    ['a volume beyond 1 and no last level', '{"volume":3}', { volume: 1, lastVolume: 1 }],
    ['a last level of 0', '{"volume":0,"lastVolume":0}', { volume: 0, lastVolume: 1 }],
    ['an overflowing number', '{"volume":1e999}', null],
    ['a volume as text', '{"volume":"0.5"}', null],
    ['a bare number', '0.5', null],
  ])('volume: %s', (_name, text, expected) => {
    expect(parseVolumeState(text)).toEqual(expected);
  });

  it.each([
    ['true', true],
    ['false', false],
    ['"true"', null],
    ['', null],
  ])('shuffle %s', (text, expected) => {
    expect(parseShuffleState(text)).toBe(expected);
  });
});
