import { describe, expect, it } from 'vitest';
import { linkToRoute } from './link-route';
import { noticeTarget, noticeToastPath, type NoticeTarget } from './notice-target';

const site = 'https://www.site.test';
const target = (notice: Parameters<typeof noticeTarget>[0]) => noticeTarget(notice, { siteOrigin: site });
const route = (path: string): NoticeTarget => ({ kind: 'route', path });
const external = (url: string): NoticeTarget => ({ kind: 'external', url });

describe('the place a notice opens', () => {
  it.each<[string, string | null | undefined, NoticeTarget]>([
    // site paths
    ['a track path with a slug', '/tracks/123-some-song', route('/track/123')],
    ['a playlist path with a hyphenated id', '/playlists/pl-2', route('/playlist/pl-2')],
    ['a user path', '/users/2001/', route('/user/2001')],
    ['an album path with a query', '/albums/7-x?ref=n#top', route('/album/7')],
    ['a screen by the link mapping', '/settings/notifications', route('/settings/notifications')],
    ['a site page with no screen', '/rules', external(`${site}/rules`)],
    ['an id of a forbidden form', '/tracks/..%2F..', external(`${site}/tracks/..%2F..`)],
    ['padding around the path', '  /artists/5-name  ', route('/artist/5')],
    // a path that would name another host stays on the site
    ['a protocol-relative address', '//other.host/x', external(`${site}//other.host/x`)],
    ['a backslash authority', '/\\other.host/x', external(`${site}//other.host/x`)],
    ['user information in the path', '/@other.host/x', external(`${site}/@other.host/x`)],
    // full addresses
    ['the site by its full address', 'https://www.site.test/tracks/9-a', route('/track/9')],
    ['the bare site host over http', 'http://SITE.test/playlists/pl-1', route('/playlist/pl-1')],
    ['the site with no screen', 'https://site.test/download', external('https://site.test/download')],
    ['another host', 'https://news.example.com/a?b=c', external('https://news.example.com/a?b=c')],
    ['a host that only ends in the site’s', 'https://evilsite.test/tracks/1', external('https://evilsite.test/tracks/1')],
    ['a deep link', 'doderizirir://albums/12-x', route('/album/12')],
    ['a deep link in capitals', 'DODERIZIRIR://search?query=abc', route('/search?q=abc')],
    // nothing the opener may open
    ['javascript', 'javascript:alert(1)', null],
    ['javascript in capitals with blanks', ' JavaScript:alert(1)', null],
    ['a file', 'file:///etc/passwd', null],
    ['mail', 'mailto:a@b.c', null],
    ['data', 'data:text/html,<b>x</b>', null],
    // nothing at all
    ['a blank', '   ', null],
    ['none', null, null],
    ['an address that does not parse', 'not a link', null],
  ])('%s', (_name, action, expected) => {
    expect(target({ action_url: action })).toEqual(expected);
  });

  it.each<[string, Parameters<typeof noticeTarget>[0], NoticeTarget]>([
    ['an entity when there is no link', { entity_type: 'album', entity_id: 12 }, route('/album/12')],
    ['an entity when the link does not parse', { action_url: 'x y', entity_type: 'track', entity_id: '44' }, route('/track/44')],
    ['an entity when a deep link maps to nothing', { action_url: 'doderizirir://nowhere', entity_type: 'artist', entity_id: 3 }, route('/artist/3')],
    ['no entity for a dangerous link', { action_url: 'javascript:void(0)', entity_type: 'track', entity_id: 1 }, null],
    ['no route for other entity kinds', { entity_type: 'playlist', entity_id: 'pl-1' }, null],
    ['no route for an id of a forbidden form', { entity_type: 'track', entity_id: '../logout' }, null],
  ])('%s', (_name, notice, expected) => {
    expect(target(notice)).toEqual(expected);
  });

  it('gives a toast the route, or the list when the place is outside', () => {
    expect(noticeToastPath({ action_url: '/tracks/5' }, { siteOrigin: site })).toBe('/track/5');
    expect(noticeToastPath({ action_url: 'https://example.com' }, { siteOrigin: site })).toBe('/notifications');
    expect(noticeToastPath({}, { siteOrigin: site })).toBe('/notifications');
  });
});

describe('links to screens', () => {
  it.each([
    ['https://site.test/artists/5?playing_track_id=77-x', '/track/77'],
    ['https://site.test/artists/5?playing_track_id=bad!', null],
    ['doderizirir://pair?code=TV123', '/pair?code=TV123'],
    ['doderizirir://pair', '/pair'],
    ['https://www.site.test/', '/'],
    ['https://www.site.test/histories', '/history'],
    ['https://www.site.test/unknown', null],
    ['ftp://www.site.test/library', null],
  ])('%s → %s', (text, expected) => {
    expect(linkToRoute(text, site)).toBe(expected);
  });
});
