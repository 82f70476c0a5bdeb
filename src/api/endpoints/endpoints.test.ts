import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError, NetworkError } from '../../platform/errors';
import { rig, type SeenRequest } from '../testing/scripted-fetch';
import { createEndpoints, libraryCopyFrom, profileImageName, type Endpoints, type PlayStats } from '.';

interface Expected {
  method: string;
  path: string;
  query?: Record<string, string>;
  body?: unknown;
  /** Sent without the bearer token. */
  anonymous?: boolean;
}

interface Row {
  call: (api: Endpoints) => Promise<unknown>;
  sent: Expected;
  answer?: unknown;
  result?: unknown;
}

const file = (name: string, type: string) => new File(['x'], name, { type });
const stats: PlayStats = { playback_position: 61, playback_duration: 60, playback_source: 'album', playback_mode: 'normal', speed: 1, completed: false };
const none = undefined;

/** What the fake fetch saw, with form files shown by their file names. */
function seen(req: SeenRequest): Expected {
  const body = req.form
    ? [...req.form.entries()].map(([k, v]) => [k, typeof v === 'string' ? v : `file:${v.name}`])
    : req.body;
  const out: Expected = { method: req.method, path: req.path.replace(/^\/api\/v1\//, '') };
  if (Object.keys(req.query).length) out.query = req.query;
  if (body !== undefined) out.body = body;
  if (!req.headers.Authorization) out.anonymous = true;
  return out;
}

const table: Record<string, Row> = {
  // sign-in, account and device
  'login': { call: (a) => a.account.login('09121234567'), sent: { method: 'POST', path: 'login', body: { phone_number: '09121234567' }, anonymous: true }, result: none },
  'verify-otp': {
    call: (a) => a.account.verifyOtp('09121234567', '1234'),
    sent: { method: 'POST', path: 'verify-otp', body: { phone_number: '09121234567', otp: '1234' }, anonymous: true },
    answer: { token: 't', refresh_token: 'r', user: { id: 1 }, has_liked_artists: false, extra: 1 },
    result: { token: 't', refresh_token: 'r', user: { id: 1 }, has_liked_artists: false },
  },
  'verify-otp without a refresh token': {
    call: (a) => a.account.verifyOtp('09121234567', '1234'),
    sent: { method: 'POST', path: 'verify-otp', body: { phone_number: '09121234567', otp: '1234' }, anonymous: true },
    answer: { token: 't', user: null },
    result: { token: 't', refresh_token: null, user: null, has_liked_artists: undefined },
  },
  'user': { call: (a) => a.account.user(), sent: { method: 'GET', path: 'user' }, answer: { user: { id: 1 }, has_liked_artists: true }, result: { user: { id: 1 }, has_liked_artists: true } },
  'device update with a legacy id': {
    call: (a) => a.account.updateDevice({ os_type: 'windows', device_type: 'desktop' }, 'old-id'),
    sent: { method: 'POST', path: 'user/device/update', body: { os_type: 'windows', device_type: 'desktop', device_id: 'old-id', fcm_token: null } },
  },
  'device update': {
    call: (a) => a.account.updateDevice({ os_type: 'windows' }, null),
    sent: { method: 'POST', path: 'user/device/update', body: { os_type: 'windows', fcm_token: null } },
  },
  'claim device': { call: (a) => a.account.claimDevice('old-id'), sent: { method: 'POST', path: 'auth/claim-device', body: { device_id: 'old-id', fcm_token: null } } },
  'logout': { call: (a) => a.account.logout(), sent: { method: 'POST', path: 'logout' } },
  'device delete': {
    call: (a) => a.account.deleteDevice('old-id', 'r1'),
    sent: { method: 'POST', path: 'user/device/delete', body: { device_id: 'old-id', refresh_token: 'r1' } },
  },
  'profile with a new picture': {
    call: (a) => a.account.updateProfile({ username: 'nika', isPrivate: true, image: file('me.png', 'image/png') }, 1_700_000_000_000),
    sent: { method: 'POST', path: 'user/update', body: [['username', 'nika'], ['is_private', 'true'], ['image', 'file:playlist_image_1700000000000.png']] },
  },
  'profile alone': {
    call: (a) => a.account.updateProfile({ username: 'nika', isPrivate: false }),
    sent: { method: 'POST', path: 'user/update', body: [['username', 'nika'], ['is_private', 'false']] },
  },
  'theme': { call: (a) => a.account.updateTheme('light'), sent: { method: 'POST', path: 'user/theme/update', body: { theme: 'light' } } },
  'pairing': { call: (a) => a.account.verifyPairing('AB12C'), sent: { method: 'POST', path: 'pair/verify', body: { user_code: 'AB12C' } } },
  'liked artists': { call: (a) => a.account.likeArtists([1, 'b']), sent: { method: 'POST', path: 'artists/like', body: { ids: [1, 'b'] } } },
  'onboarding artists': {
    call: (a) => a.account.artists(2),
    sent: { method: 'GET', path: 'artists', query: { page: '2' } },
    answer: { data: [{ id: 1 }, null], page: 2, has_next_page: true },
    result: { data: [{ id: 1 }], page: 2, has_next_page: true },
  },

  // notifications and updates
  'notices': {
    call: (a) => a.notifications.notices(1, 'unread'),
    sent: { method: 'GET', path: 'notifications', query: { page: '1', filter: 'unread' } },
    answer: { data: [], unread_count: 3 },
    result: { data: [], page: undefined, has_next_page: false, unread_count: 3 },
  },
  'unread count': { call: (a) => a.notifications.unreadCount(), sent: { method: 'GET', path: 'notifications/unread-count' }, answer: { unread_count: 4 }, result: 4 },
  'unread count not a number': { call: (a) => a.notifications.unreadCount(), sent: { method: 'GET', path: 'notifications/unread-count' }, answer: { unread_count: '4' }, result: undefined },
  'mark read': { call: (a) => a.notifications.markRead([1, 2]), sent: { method: 'POST', path: 'notifications/read', body: { ids: [1, 2] } }, answer: 'OK', result: undefined },
  'preferences, wrapped': {
    call: (a) => a.notifications.preferences(),
    sent: { method: 'GET', path: 'notifications/preferences' },
    answer: { data: { master: { enabled: true } } },
    result: { master: { enabled: true } },
  },
  'preferences update': {
    call: (a) => a.notifications.updatePreferences({ quiet_hours: { enabled: true, from: '22:00', to: '07:00', timezone: 'Asia/Tehran' } }),
    sent: { method: 'POST', path: 'notifications/preferences/update', body: { quiet_hours: { enabled: true, from: '22:00', to: '07:00', timezone: 'Asia/Tehran' } } },
    answer: { master: { enabled: false } },
    result: { master: { enabled: false } },
  },
  'release notes': {
    call: (a) => a.notifications.releaseNotes(),
    sent: { method: 'GET', path: 'latest-version' },
    answer: { release_notes: [{ version: '1.1', notes: ['x'] }, 5] },
    result: [{ version: '1.1', notes: ['x'] }],
  },

  // playback
  'track, wrapped': { call: (a) => a.playback.track(5), sent: { method: 'GET', path: 'tracks/5' }, answer: { data: { id: 5, type: 'track' } }, result: { id: 5, type: 'track' } },
  'history record': { call: (a) => a.playback.addToHistory('t_5'), sent: { method: 'POST', path: 'tracks/t_5/add-to-history' } },
  'similar tracks': { call: (a) => a.playback.similarTracks(5, 2), sent: { method: 'GET', path: 'tracks/5/similar', query: { page: '2' } } },
  'video': { call: (a) => a.playback.trackVideo(5), sent: { method: 'GET', path: 'tracks/5/video' }, answer: { hls_link: 'https://v.test/m.m3u8' }, result: 'https://v.test/m.m3u8' },
  'no video': { call: (a) => a.playback.trackVideo(5), sent: { method: 'GET', path: 'tracks/5/video' }, answer: { hls_link: null }, result: null },
  'short': { call: (a) => a.playback.short('s-1'), sent: { method: 'GET', path: 'shorts/s-1' }, answer: { liked: true, likes_count: 3 }, result: { liked: true, likes_count: 3 } },
  'short like': { call: (a) => a.playback.likeShort('s-1'), sent: { method: 'POST', path: 'shorts/s-1/like' } },
  'short unlike': { call: (a) => a.playback.unlikeShort('s-1'), sent: { method: 'POST', path: 'shorts/s-1/unlike' } },
  'play statistics': {
    call: (a) => a.playback.postPlayStats('/external/visitpost/abc/uid/7', stats),
    sent: { method: 'POST', path: '/external/visitpost/abc/uid/7', body: stats },
  },

  // catalogue and search
  'home section': { call: (a) => a.catalogue.home('slider'), sent: { method: 'GET', path: 'home/slider' }, answer: [{ id: 1 }], result: [{ id: 1 }] },
  'home history': { call: (a) => a.catalogue.home('history'), sent: { method: 'GET', path: 'user/history' } },
  'home, a kind not in the table': { call: (a) => a.catalogue.home('new-kind'), sent: { method: 'GET', path: 'home/new-kind' } },
  'home, empty': { call: (a) => a.catalogue.home('featured-track'), sent: { method: 'GET', path: 'home/featured-track' }, answer: undefined, result: undefined },
  'categories': { call: (a) => a.catalogue.categories(), sent: { method: 'GET', path: 'categories' }, answer: [{ id: 'pop' }], result: [{ id: 'pop' }] },
  'category playlists': { call: (a) => a.catalogue.categoryPlaylists('pop-90', 1), sent: { method: 'GET', path: 'categories/pop-90/playlists', query: { page: '1' } } },
  'discovery hub': {
    call: (a) => a.catalogue.discovery('trends', { entity: 'track', nationality: 'iranian', page: 1 }),
    sent: { method: 'GET', path: 'discovery/trends', query: { entity: 'track', nationality: 'iranian', page: '1' } },
  },
  'remixes': { call: (a) => a.catalogue.remixes({ creator: 'tarnel', page: 1 }), sent: { method: 'GET', path: 'discovery/remixes', query: { creator: 'tarnel', page: '1' } } },
  'users’ playlists': {
    call: (a) => a.catalogue.userPlaylists({ sort: 'save_count', page: 2 }),
    sent: { method: 'GET', path: 'discovery/user-playlists', query: { sort: 'save_count', page: '2' } },
  },
  'search': { call: (a) => a.catalogue.search('عشق'), sent: { method: 'GET', path: 'search', query: { q: 'عشق' } }, answer: [{ id: 1, type: 'track' }], result: [{ id: 1, type: 'track' }] },
  'search one kind': { call: (a) => a.catalogue.searchKind('albums', 'x'), sent: { method: 'GET', path: 'search/albums', query: { q: 'x' } } },
  'search my playlists': { call: (a) => a.catalogue.searchMyPlaylists('x'), sent: { method: 'GET', path: 'search/my-playlists', query: { q: 'x' } } },
  'artist': { call: (a) => a.catalogue.artist(3), sent: { method: 'GET', path: 'artists/3' }, answer: { id: 3 }, result: { id: 3 } },
  'artist tracks': { call: (a) => a.catalogue.artistTracks(3, 1), sent: { method: 'GET', path: 'artists/3/tracks', query: { page: '1' } } },
  'artist recent tracks': { call: (a) => a.catalogue.artistRecentTracks(3), sent: { method: 'GET', path: 'artists/3/recent-tracks' }, answer: [], result: [] },
  'artist albums': { call: (a) => a.catalogue.artistAlbums(3, 1), sent: { method: 'GET', path: 'artists/3/albums', query: { page: '1' } } },
  'artist shorts': { call: (a) => a.catalogue.artistShorts(3, 1), sent: { method: 'GET', path: 'artists/3/shorts', query: { page: '1' } } },
  'similar artists': { call: (a) => a.catalogue.artistSimilar(3, 1), sent: { method: 'GET', path: 'artists/3/similar', query: { page: '1' } } },
  'album': { call: (a) => a.catalogue.album(4), sent: { method: 'GET', path: 'albums/4' }, answer: { id: 4 } },
  'album tracks': { call: (a) => a.catalogue.albumTracks(4), sent: { method: 'GET', path: 'albums/4/tracks' }, answer: [{ id: 1 }], result: [{ id: 1 }] },
  'user page': { call: (a) => a.catalogue.user(9), sent: { method: 'GET', path: 'users/9' }, answer: { id: 9 } },
  'user playlists': { call: (a) => a.catalogue.playlistsOfUser(9, 1), sent: { method: 'GET', path: 'users/9/playlists', query: { page: '1' } } },
  'follow': { call: (a) => a.catalogue.follow(9), sent: { method: 'POST', path: 'users/9/follow' } },
  'unfollow': { call: (a) => a.catalogue.unfollow(9), sent: { method: 'POST', path: 'users/9/unfollow' } },
  'artist request': {
    call: (a) => a.catalogue.requestArtist({ name_fa: 'الف', name_en: 'Alef', spotify_url: '' }),
    sent: { method: 'POST', path: 'user/request-artist', body: { name_fa: 'الف', name_en: 'Alef', spotify_url: '' } },
  },

  // library and playlists
  'library': { call: (a) => a.library.library({ sort_by: 'liked_at_desc', page: 1 }), sent: { method: 'GET', path: 'library', query: { sort_by: 'liked_at_desc', page: '1' } } },
  'library kind': {
    call: (a) => a.library.library({ kind: 'albums', sort_by: 'liked_at_asc', page: 3 }),
    sent: { method: 'GET', path: 'library/albums', query: { sort_by: 'liked_at_asc', page: '3' } },
  },
  'library search': {
    call: (a) => a.library.librarySearch('x'),
    sent: { method: 'GET', path: 'library/search', query: { q: 'x' } },
    answer: { artists: [{ id: 1 }], tracks: 'bad' },
    result: { artists: [{ id: 1 }], albums: [], playlists: [], tracks: [] },
  },
  'listening history': { call: (a) => a.library.history(2), sent: { method: 'GET', path: 'user/history', query: { page: '2' } } },
  'my playlists': { call: (a) => a.library.myPlaylists(1), sent: { method: 'GET', path: 'playlists', query: { page: '1' } } },
  'playlists holding a track': { call: (a) => a.library.playlistIdsHolding(5), sent: { method: 'GET', path: 'tracks/5/playlists-ids' }, answer: ['p-1', 3, null], result: ['p-1', 3] },
  'playlist': { call: (a) => a.library.playlist('p-1'), sent: { method: 'GET', path: 'playlists/p-1' }, answer: { id: 'p-1' } },
  'playlist tracks': { call: (a) => a.library.playlistTracks('p-1', 2), sent: { method: 'GET', path: 'playlists/p-1/tracks', query: { page: '2' } } },
  'playlist track ids': { call: (a) => a.library.playlistTrackIds('p-1'), sent: { method: 'GET', path: 'playlists/p-1/tracks-ids' }, answer: { data: [1, 2] }, result: [1, 2] },
  'recommended tracks': {
    call: (a) => a.library.recommendedTracks('p-1'),
    sent: { method: 'GET', path: 'playlists/p-1/recommended-tracks' },
    answer: { data: [{ id: 1 }] },
    result: [{ id: 1 }],
  },
  'create playlist': {
    call: (a) => a.library.createPlaylist('شب'),
    sent: { method: 'POST', path: 'playlists/create', body: { title: 'شب' } },
    answer: { data: { id: 'p-9', title: 'شب' } },
    result: { id: 'p-9', title: 'شب' },
  },
  'edit playlist with a picture': {
    call: (a) => a.library.updatePlaylist('p-1', { title: 't', description: 'd', image: file('cover.webp', 'image/webp') }),
    sent: { method: 'POST', path: 'playlists/p-1/update', body: [['title', 't'], ['description', 'd'], ['image', 'file:cover.webp']] },
  },
  'edit playlist': {
    call: (a) => a.library.updatePlaylist('p-1', { title: 't', description: '' }),
    sent: { method: 'POST', path: 'playlists/p-1/update', body: [['title', 't'], ['description', '']] },
  },
  'delete playlist': { call: (a) => a.library.deletePlaylist('p-1'), sent: { method: 'DELETE', path: 'playlists/p-1/delete' } },
  'make private': { call: (a) => a.library.makePlaylistPrivate('p-1'), sent: { method: 'POST', path: 'playlists/p-1/private' } },
  'make public': { call: (a) => a.library.makePlaylistPublic('p-1'), sent: { method: 'POST', path: 'playlists/p-1/public' } },
  'add to library, a copy': {
    call: (a) => a.library.addToLibrary('p-1'),
    sent: { method: 'POST', path: 'playlists/p-1/add-to-library' },
    answer: { data: { id: 'p-2', title: 'Mine', is_curated: true } },
    result: { id: 'p-2', title: 'Mine', type: 'playlist', is_curated: false },
  },
  'add track': { call: (a) => a.library.addTrack('p-1', 5), sent: { method: 'POST', path: 'playlists/p-1/add-track', body: { id: 5 } } },
  'remove track': { call: (a) => a.library.removeTrack('p-1', 5), sent: { method: 'POST', path: 'playlists/p-1/remove-track', body: { id: 5 } } },
  'add tracks': { call: (a) => a.library.addTracks('p-1', [5, 6]), sent: { method: 'POST', path: 'playlists/p-1/add-tracks', body: { track_ids: [5, 6] } } },
  'remove tracks': { call: (a) => a.library.removeTracks('p-1', [5]), sent: { method: 'POST', path: 'playlists/p-1/remove-tracks', body: { track_ids: [5] } } },
  'like an album': { call: (a) => a.library.react('album', 4, 'like'), sent: { method: 'POST', path: 'albums/4/like' } },
  'undislike a track': { call: (a) => a.library.react('track', 5, 'undislike'), sent: { method: 'POST', path: 'tracks/5/undislike' } },
  'unlike a playlist': { call: (a) => a.library.react('playlist', 'p-1', 'unlike'), sent: { method: 'POST', path: 'playlists/p-1/unlike' } },
  'report, other issue': {
    call: (a) => a.library.report('track', 5, -1, 'صدا ندارد'),
    sent: { method: 'POST', path: 'tracks/5/report', body: { issue_type: -1, description: 'صدا ندارد' } },
  },
  'report, a listed issue drops the typed text': {
    call: (a) => a.library.report('artist', 3, 2, 'typed anyway'),
    sent: { method: 'POST', path: 'artists/3/report', body: { issue_type: 2 } },
  },
};

describe('the endpoint table', () => {
  it.each(Object.entries(table))('%s', async (_name, row) => {
    const answer = 'answer' in row ? row.answer : { data: [] };
    const { client, net } = rig({ script: () => ({ status: 200, body: answer }) });
    const result = await row.call(createEndpoints(client));
    expect(net.requests.map(seen)).toEqual([row.sent]);
    if ('result' in row) expect(result).toEqual(row.result);
  });
});

describe('endpoint answers in the wrong shape', () => {
  it.each<[string, (a: Endpoints) => Promise<unknown>, unknown]>([
    ['a paged list whose data is not a list', (a) => a.library.myPlaylists(1), { data: { id: 1 } }],
    ['a paged list answered as text', (a) => a.catalogue.artistTracks(3, 1), '<html>maintenance</html>'],
    ['a profile without its user', (a) => a.account.user(), { has_liked_artists: true }],
    ['a verified code without a token', (a) => a.account.verifyOtp('09121234567', '1234'), { token: '' }],
    ['a record without an id', (a) => a.playback.track(5), { data: { title: 'x' } }],
    ['a list answered as a record', (a) => a.catalogue.search('x'), { results: [] }],
    ['ids answered as nothing', (a) => a.library.playlistTrackIds('p-1'), undefined],
    ['a home section answered as a number', (a) => a.catalogue.home('slider'), 5],
  ])('%s: an ApiError with the generic text', async (_name, call, answer) => {
    const { client } = rig({ script: () => ({ status: 200, body: answer }) });
    const err = (await call(createEndpoints(client)).catch((e: unknown) => e)) as ApiError;
    expect(err).toBeInstanceOf(ApiError);
    expect([err.status, err.message]).toEqual([200, 'مشکلی پیش آمد؛ کمی بعد دوباره تلاش کنید']);
  });
});

describe('endpoint options', () => {
  afterEach(() => vi.useRealTimers());

  it.each<[string, (a: Endpoints) => Promise<unknown>]>([
    ['logout', (a) => a.account.logout()],
    ['device delete', (a) => a.account.deleteDevice('old-id', 'r1')],
  ])('%s gives up after 5 s and never refreshes', async (_name, call) => {
    vi.useFakeTimers();
    const hanging = rig({ script: () => 'hang' });
    const outcome = call(createEndpoints(hanging.client)).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await outcome).toBeInstanceOf(NetworkError);

    const refused = rig({ script: () => ({ status: 401 }) });
    await expect(call(createEndpoints(refused.client))).rejects.toMatchObject({ status: 401 });
    expect(refused.net.requests).toHaveLength(1);
  });

  it('passes the query cache’s signal to the transfer', async () => {
    const { client, net } = rig({ script: () => 'hang' });
    const controller = new AbortController();
    const outcome = createEndpoints(client).catalogue.artistTracks(3, 1, { signal: controller.signal }).catch((e: unknown) => e);
    await vi.waitFor(() => expect(net.requests).toHaveLength(1));
    controller.abort();
    expect(await outcome).toMatchObject({ name: 'AbortError' });
    expect(net.requests[0]!.signal.aborted).toBe(true);
  });
});

describe('the add-to-library answer', () => {
  it.each<[string, unknown, boolean, boolean]>([
    ['the same playlist, wrapped', { data: { id: 'p-1', title: 't' } }, false, true],
    ['"OK"', 'OK', false, false],
    ['nothing', undefined, false, false],
    ['a copy, plain', { id: 'p-2', title: 'Mine' }, true, false],
    ['a copy without a title', { data: { id: 'p-2' } }, false, true],
    ['a copy with a number id', { id: 2, title: 'Mine' }, false, true],
    ['a number', 42, false, true],
  ])('%s', (_name, answer, isCopy, reported) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const copy = libraryCopyFrom(answer, 'p-1');
    expect(copy !== null).toBe(isCopy);
    if (copy) expect(copy).toMatchObject({ type: 'playlist', is_curated: false });
    expect(warn.mock.calls).toEqual(reported ? [['add-to-library: an answer in no known shape']] : []);
    warn.mockRestore();
  });
});

describe('profile picture names', () => {
  it.each([
    ['image/png', 'playlist_image_5.png'],
    ['image/jpeg', 'playlist_image_5.jpeg'],
    ['', 'playlist_image_5.jpg'],
    ['image/', 'playlist_image_5.jpg'],
  ])('%s → %s', (type, name) => {
    expect(profileImageName(type, 5)).toBe(name);
  });
});
