import { describe, expect, it } from 'vitest';
import { createEndpoints } from './endpoints';
import { checkId, InvalidIdError, isSafePath, isValidId, pathOf, type IdKind } from './ids';
import { rig } from './testing/scripted-fetch';

describe('ids at the address boundary', () => {
  it.each<[string, unknown, IdKind, string | null]>([
    // accepted
    ['letters, digits and "_"', 'Ab_09', 'track', 'Ab_09'],
    ['a whole number', 42, 'artist', '42'],
    ['a playlist id with "-"', '3f2a-19', 'playlist', '3f2a-19'],
    // refused
    ['"-" in a track id', 'a-b', 'track', null],
    ['a dot segment', '..', 'playlist', null],
    ['one dot', '.', 'album', null],
    ['an encoded dot', '%2e%2e', 'playlist', null],
    ['a slash', '5/delete', 'user', null],
    ['a query mark', '5?x=1', 'track', null],
    ['a blank', ' 5', 'track', null],
    ['an empty text', '', 'artist', null],
    ['a fraction', 1.5, 'track', null],
    ['a negative number', -1, 'track', null],
    ['NaN', Number.NaN, 'track', null],
    ['no id', undefined, 'short', null],
    ['an object', { id: 5 }, 'category', null],
    ['a non-ASCII digit', '۵', 'track', null],
  ])('%s', (_name, id, kind, expected) => {
    if (expected === null) {
      expect(() => checkId(id, kind)).toThrow(InvalidIdError);
      expect(isValidId(id, kind)).toBe(false);
    } else expect(checkId(id, kind)).toBe(expected);
  });

  it('percent-encodes each segment and refuses dot and empty segments', () => {
    expect(pathOf('search', 'a b/c')).toBe('search/a%20b%2Fc');
    for (const bad of ['.', '..', '']) expect(() => pathOf('home', bad)).toThrow(InvalidIdError);
  });

  it.each([
    ['tracks/5', true],
    ['/external/visitpost/a/uid/7', true],
    ['tracks/..', false],
    ['tracks/%2E%2E/x', false],
    ['tracks/.%2e', false],
    ['a/%2f/b', false],
    ['a/%5C', false],
    ['a\\b', false],
    ['a?b', false],
    ['a#b', false],
    ['tracks/..5', true],
  ])('path %s is safe: %s', (path, safe) => {
    expect(isSafePath(path)).toBe(safe);
  });

  it('an unsafe id from a route never becomes a request', async () => {
    const { client, net } = rig();
    const api = createEndpoints(client);
    const attempts = [
      api.library.deletePlaylist('..'),
      api.playback.track('5/../../logout'),
      api.catalogue.artist('%2e%2e'),
      api.library.react('user' as never, 5, 'like'),
      api.library.react('track', 5, 'report' as never),
      api.playback.postPlayStats('/api/v1/logout', {} as never),
    ];
    for (const attempt of attempts) await expect(attempt).rejects.toBeInstanceOf(InvalidIdError);
    expect(net.requests).toEqual([]);
  });
});
