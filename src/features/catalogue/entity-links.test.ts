import { describe, expect, it } from 'vitest';
import { InvalidIdError } from '../../api/ids';
import { linkHash } from './copied-link-seen';
import { entityOfLink, entityPath, routeId, shareLink, type EntityRef } from './entity-links';

const origin = 'https://www.site.test';

describe('a copied link opens the same page again', () => {
  it.each<[string, EntityRef & { slug?: unknown }]>([
    ['track with a slug', { type: 'track', id: 42, slug: 'shab-e-yalda' }],
    ['album with a slug holding "-" and Persian', { type: 'album', id: 'a_7', slug: 'آلبوم-تازه' }],
    ['artist with a slug that looks like a path and query', { type: 'artist', id: 3, slug: 'a/b?c=1#top d%' }],
    ['user without a slug', { type: 'user', id: 'demo_listener' }],
    ['playlist whose id holds "-", with a slug', { type: 'playlist', id: 'pl-2', slug: 'best-of' }],
    ['playlist id that looks like id and slug', { type: 'playlist', id: '12-summer' }],
    ['short with a slug', { type: 'short', id: 's-9', slug: 'clip' }],
    ['blank slug', { type: 'album', id: 8, slug: '  ' }],
  ])('%s', (_, entity) => {
    const link = shareLink(entity, origin);
    const read = entityOfLink(link, origin);
    expect(read).toEqual({ type: entity.type, id: String(entity.id) });
    expect(entityPath(read!)).toBe(entityPath(entity));
  });

  it('puts the slug after the id for plain ids and leaves it off where ids may hold "-"', () => {
    expect(shareLink({ type: 'album', id: 12, slug: 'night drive' }, origin)).toBe('https://www.site.test/albums/12-night%20drive');
    expect(shareLink({ type: 'playlist', id: 'pl-2', slug: 'best-of' }, origin)).toBe('https://www.site.test/playlists/pl-2');
  });

  it('refuses to build a link that could not be read back', () => {
    expect(() => shareLink({ type: 'album', id: 'a-1' }, origin)).toThrow(InvalidIdError);
    expect(() => shareLink({ type: 'playlist', id: '../x' }, origin)).toThrow(InvalidIdError);
  });
});

describe('reading links', () => {
  it.each([
    ['the bare site host', 'https://site.test/tracks/9', { type: 'track', id: '9' }],
    ['another case and a trailing slash', 'HTTP://WWW.Site.Test/albums/5-x/', { type: 'album', id: '5' }],
    ['a deep link', 'doderizirir://playlists/pl-1-extra', { type: 'playlist', id: 'pl-1-extra' }],
    ['an artist playing a track', 'https://www.site.test/artists/3?playing_track_id=77-song', { type: 'track', id: '77' }],
    ['extra segments', 'https://www.site.test/users/u1/playlists', { type: 'user', id: 'u1' }],
    ['another host ending in the site host', 'https://evil-site.test/tracks/9', null],
    ['another scheme', 'ftp://www.site.test/tracks/9', null],
    ['a forbidden character', 'https://www.site.test/playlists/pl%2F1', null],
    ['an unknown kind', 'https://www.site.test/videos/9', null],
    ['no id', 'https://www.site.test/albums/', null],
    ['not a link', 'hello', null],
  ])('%s', (_, text, expected) => {
    expect(entityOfLink(text, origin)).toEqual(expected);
  });

  it.each([
    ['album', '12-night', '12'],
    ['track', '5', '5'],
    ['playlist', 'pl-2', 'pl-2'],
    ['user', 'a-b', 'a-b'],
  ] as const)('a %s page reads %s as %s', (type, segment, id) => {
    expect(routeId(type, segment)).toBe(id);
  });
});

describe('linkHash', () => {
  it('ignores line-end style and surrounding space', () => {
    expect(linkHash(' a\r\nb\rc ')).toBe(linkHash('a\nb\nc'));
    // Published FNV-1a values: the empty text is the offset basis.
    expect(linkHash('')).toBe((0x811c9dc5).toString(36));
    expect(linkHash('a')).toBe((0xe40c292c).toString(36));
  });
});
