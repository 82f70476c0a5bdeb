import { execFile, execFileSync, spawn } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { controlCall, demoFetch, tunnel } from './client.mjs';
import { startDemoService } from './lib/service.mjs';
import { ALBUM, ARTIST, ENTITY, NOTICE, OK, PLAYLIST, PREFS, PROFILE, SHORT, TRACK, USER, mismatches, paged } from './shapes.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dataDir = resolve(here, '../../build/demo');
const SITE = 'https://www.doderizirir.test';
const API = `${SITE}/api/v1`;
const PHONE = '09120000001';
const OTP = '4321';

/** @type {Awaited<ReturnType<typeof startDemoService>>} */
let service;
/** @type {{proxy: string, ca: Buffer}} */
let demo;
let control = '';

beforeAll(async () => {
  execFileSync(join(here, 'setup.sh'), [dataDir], { stdio: 'inherit' });
  service = await startDemoService({ dataDir, otp: OTP, log: () => {} });
  demo = { proxy: service.info.proxy, ca: await readFile(service.info.ca) };
  control = service.info.control;
});
afterAll(async () => service?.close());

/** @param {string} url @param {Parameters<typeof demoFetch>[2]} [o] */
const call = (url, o) => demoFetch(demo, url.startsWith('https://') ? url : `${API}/${url}`, o);
/** @param {string} method @param {string} path @param {unknown} [body] */
const ctl = (method, path, body) => controlCall(control, method, path, body);

async function signIn(phone = PHONE) {
  expect((await call('login', { method: 'POST', body: { phone_number: phone } })).status).toBe(200);
  const r = await call('verify-otp', { method: 'POST', body: { phone_number: phone, otp: OTP } });
  expect(r.status).toBe(200);
  return { token: /** @type {string} */ (r.json.token), refresh: /** @type {string} */ (r.json.refresh_token) };
}

/** @param {Record<string, string>} fields @param {{name: string, type: string, data: Buffer}} [file] */
async function multipart(fields, file) {
  const form = new FormData();
  for (const [k, v] of Object.entries(fields)) form.set(k, v);
  if (file) form.set('image', new Blob([new Uint8Array(file.data)], { type: file.type }), file.name);
  const r = new Response(form);
  return { body: Buffer.from(await r.arrayBuffer()), headers: { 'content-type': /** @type {string} */ (r.headers.get('content-type')) } };
}

/** The payload of a JWT-shaped token. @param {string} token */
const claims = (token) => JSON.parse(Buffer.from(/** @type {string} */ (token.split('.')[1]), 'base64url').toString('utf8'));

describe('the endpoint table', () => {
  /** @type {{token: string, refresh: string}} */
  let session;
  /** @type {any} */
  let track10;
  beforeAll(async () => {
    await ctl('POST', '/reset');
    session = await signIn();
    track10 = (await call('tracks/10', { token: session.token })).json;
  });

  const S = 'string';
  const N = 'number';
  const B = 'boolean';
  const list = (/** @type {any} */ s) => [s];
  const like = (/** @type {string} */ path, /** @type {string|number} */ id) => ['like', 'unlike', 'dislike', 'undislike']
    .map((action) => ({ method: 'POST', path: `${path}/${id}/${action}`, shape: OK }));

  /**
   * One row per endpoint: method, path (with its query), body, and the shape the client relies on.
   * Rows run in order; the ones that change state use records no other row reads.
   * @type {{method: string, path: string | ((c: any) => string), body?: any, form?: Record<string,string>, anonymous?: boolean, shape: any}[]}
   */
  const table = [
    // sign-in, account, device
    { method: 'POST', path: 'login', body: { phone_number: PHONE }, anonymous: true, shape: OK },
    { method: 'POST', path: 'verify-otp', body: { phone_number: PHONE, otp: OTP }, anonymous: true, shape: { token: S, refresh_token: S, user: PROFILE, has_liked_artists: B } },
    { method: 'POST', path: 'auth/refresh', body: (/** @type {any} */ c) => ({ refresh_token: c.refresh }), anonymous: true, shape: { token: S, 'refresh_token?': S } },
    { method: 'GET', path: 'user', shape: { user: PROFILE, has_liked_artists: B } },
    { method: 'POST', path: 'user/device/update', body: { os_type: 'windows', installer_package: 'website', device_type: 'desktop', fcm_token: null }, shape: OK },
    { method: 'POST', path: 'auth/claim-device', body: { device_id: 'legacy-device', fcm_token: null }, shape: OK },
    { method: 'POST', path: 'user/update', form: { username: 'demo.renamed', is_private: 'false' }, shape: OK },
    { method: 'POST', path: 'user/theme/update', body: { theme: 'light' }, shape: OK },
    { method: 'POST', path: 'pair/verify', body: { user_code: 'TV123' }, shape: OK },
    { method: 'POST', path: 'artists/like', body: { ids: [2, 3] }, shape: OK },
    { method: 'GET', path: 'artists?page=1', shape: paged(ARTIST) },
    // notifications and updates
    { method: 'GET', path: 'notifications?page=1&filter=all', shape: { ...paged(NOTICE), unread_count: N } },
    { method: 'GET', path: 'notifications/unread-count', shape: { unread_count: N } },
    { method: 'POST', path: 'notifications/read', body: { ids: [10010001, 10010002] }, shape: { unread_count: N } },
    { method: 'GET', path: 'notifications/preferences', shape: PREFS },
    { method: 'POST', path: 'notifications/preferences/update', body: { quiet_hours: { enabled: true, from: '22:00', to: '07:00', timezone: 'Asia/Tehran' } }, shape: { data: PREFS } },
    { method: 'GET', path: 'latest-version', shape: { release_notes: list({ version: S, notes: { arrayOf: S } }) } },
    // playback
    { method: 'GET', path: 'tracks/10', shape: TRACK },
    { method: 'POST', path: 'tracks/10/add-to-history', shape: OK },
    { method: 'GET', path: 'tracks/10/similar?page=1', shape: paged(TRACK) },
    { method: 'GET', path: 'tracks/7/video', shape: { hls_link: S } },
    { method: 'GET', path: 'shorts/1', shape: SHORT },
    { method: 'POST', path: 'shorts/1/like', shape: OK },
    { method: 'POST', path: 'shorts/1/unlike', shape: OK },
    { method: 'POST', path: () => `${SITE}${track10.stats_url}`, body: { playback_position: 60, playback_duration: 60, playback_source: 'playlist', playback_mode: 'normal', speed: 1, completed: false }, shape: OK },
    // home
    { method: 'GET', path: 'home/slider', shape: list({ id: N, image: { nullable: S }, 'item?': ENTITY }) },
    { method: 'GET', path: 'home/recommended-tracks', shape: paged(TRACK) },
    { method: 'GET', path: 'home/featured-tracks', shape: list(TRACK) },
    { method: 'GET', path: 'home/curated-playlists', shape: paged(PLAYLIST) },
    { method: 'GET', path: 'home/trending-tracks', shape: paged(TRACK) },
    { method: 'GET', path: 'home/featured-track', shape: TRACK },
    { method: 'GET', path: 'user/history?page=1', shape: paged(TRACK) },
    { method: 'GET', path: 'home/recommended-playlists', shape: list(PLAYLIST) },
    { method: 'GET', path: 'home/featured-shorts', shape: list(SHORT) },
    { method: 'GET', path: 'home/recommended-shorts', shape: paged(SHORT) },
    { method: 'GET', path: 'home/recommended-artists', shape: paged(ARTIST) },
    // categories and discovery
    { method: 'GET', path: 'categories', shape: list({ id: N, title: S, image: S }) },
    { method: 'GET', path: 'categories/1/playlists?page=1', shape: paged(PLAYLIST) },
    { method: 'GET', path: 'discovery/trends?entity=track&nationality=iranian&page=1', shape: paged(TRACK) },
    { method: 'GET', path: 'discovery/newest?entity=artist&nationality=foreign&page=1', shape: paged(ARTIST) },
    { method: 'GET', path: 'discovery/remixes?creator=tarnel&page=1', shape: paged(TRACK) },
    { method: 'GET', path: 'discovery/user-playlists?sort=save_count&page=1', shape: paged(PLAYLIST) },
    // search
    { method: 'GET', path: `search?q=${encodeURIComponent('شب')}`, shape: list(ENTITY) },
    { method: 'GET', path: 'search/artists?q=nova', shape: list(ARTIST) },
    { method: 'GET', path: `search/albums?q=${encodeURIComponent('شب')}`, shape: list(ALBUM) },
    { method: 'GET', path: `search/playlists?q=${encodeURIComponent('آهنگ')}`, shape: list(PLAYLIST) },
    { method: 'GET', path: 'search/tracks?q=neon', shape: list(TRACK) },
    { method: 'GET', path: 'search/my-playlists?q=road', shape: list(PLAYLIST) },
    // artists and albums
    { method: 'GET', path: 'artists/2', shape: ARTIST },
    { method: 'GET', path: 'artists/2/tracks?page=1', shape: paged(TRACK) },
    { method: 'GET', path: 'artists/2/recent-tracks', shape: list(TRACK) },
    { method: 'GET', path: 'artists/2/albums?page=1', shape: paged(ALBUM) },
    { method: 'GET', path: 'artists/2/shorts?page=1', shape: paged(SHORT) },
    { method: 'GET', path: 'artists/2/similar?page=1', shape: paged(ARTIST) },
    { method: 'GET', path: 'albums/3', shape: ALBUM },
    { method: 'GET', path: 'albums/3/tracks', shape: list(TRACK) },
    // playlists
    { method: 'GET', path: 'tracks/120/playlists-ids', shape: list(S) },
    { method: 'GET', path: 'playlists?page=1', shape: paged(PLAYLIST) },
    { method: 'GET', path: 'playlists/pl-51', shape: PLAYLIST },
    { method: 'GET', path: 'playlists/pl-51/tracks?page=1', shape: paged(TRACK) },
    { method: 'GET', path: 'playlists/pl-51/tracks-ids', shape: list(N) },
    { method: 'GET', path: 'playlists/pl-51/recommended-tracks', shape: { data: list(TRACK) } },
    { method: 'POST', path: 'playlists/create', body: { title: 'تازه' }, shape: PLAYLIST },
    { method: 'POST', path: 'playlists/pl-51/update', form: { title: 'آهنگ‌های من', description: 'توضیح تازه' }, shape: OK },
    { method: 'DELETE', path: 'playlists/pl-53/delete', shape: OK },
    { method: 'POST', path: 'playlists/pl-54/public', shape: OK },
    { method: 'POST', path: 'playlists/pl-54/private', shape: OK },
    { method: 'POST', path: 'playlists/pl-1/add-to-library', shape: { data: PLAYLIST } },
    { method: 'POST', path: 'playlists/pl-51/add-track', body: { id: 1 }, shape: OK },
    { method: 'POST', path: 'playlists/pl-51/remove-track', body: { id: 1 }, shape: OK },
    { method: 'POST', path: 'playlists/pl-51/add-tracks', body: { track_ids: [2, 3] }, shape: OK },
    { method: 'POST', path: 'playlists/pl-51/remove-tracks', body: { track_ids: [2, 3] }, shape: OK },
    // users
    { method: 'GET', path: 'users/2001', shape: USER },
    { method: 'GET', path: 'users/2001/playlists?page=1', shape: paged(PLAYLIST) },
    { method: 'POST', path: 'users/2001/follow', shape: OK },
    { method: 'POST', path: 'users/2001/unfollow', shape: OK },
    // library
    { method: 'GET', path: 'library?sort_by=liked_at_desc&page=1', shape: paged(ENTITY) },
    ...['artists', 'albums', 'playlists', 'users', 'tracks'].map((k) => ({ method: 'GET', path: `library/${k}?sort_by=liked_at_asc&page=1`, shape: paged(ENTITY) })),
    { method: 'GET', path: `library/search?q=${encodeURIComponent('ا')}`, shape: { artists: { arrayOf: ARTIST }, albums: { arrayOf: ALBUM }, playlists: { arrayOf: PLAYLIST }, tracks: list(TRACK) } },
    // reactions, reports, requests
    ...like('tracks', 1), ...like('albums', 2), ...like('playlists', 'pl-3'), ...like('artists', 4),
    { method: 'POST', path: 'tracks/1/report', body: { issue_type: 2 }, shape: OK },
    { method: 'POST', path: 'albums/2/report', body: { issue_type: -1, description: 'کاور اشتباه است' }, shape: OK },
    { method: 'POST', path: 'user/request-artist', body: { name_fa: 'هنرمند تازه', name_en: 'New Artist', spotify_url: 'https://open.example/artist/1' }, shape: OK },
    // leaving: the device first, while the token still counts
    { method: 'POST', path: 'user/device/delete', body: (/** @type {any} */ c) => ({ device_id: 'legacy-device', refresh_token: c.refresh }), shape: OK },
    { method: 'POST', path: 'logout', shape: OK },
  ];

  it.each(table.map((row) => [`${row.method} ${typeof row.path === 'string' ? row.path : 'stats_url'}`, row]))('%s', async (_name, row) => {
    const path = typeof row.path === 'function' ? row.path(session) : row.path;
    /** @type {any} */
    let o = { method: row.method, token: row.anonymous ? undefined : session.token };
    if (row.form) o = { ...o, ...(await multipart(row.form)) };
    else if (row.body !== undefined) o.body = typeof row.body === 'function' ? row.body(session) : row.body;
    const r = await call(path, o);
    expect(r.status, r.body.toString()).toBe(200);
    expect(mismatches(r.json, row.shape)).toEqual([]);
  });
});

describe('sign-in and tokens', () => {
  beforeEach(() => ctl('POST', '/reset'));

  it.each([
    ['a wrong code', PHONE, '0000', 401, 'wrong_code'],
    ['a number without an account', '09125555555', OTP, 401, 'unknown_phone'],
  ])('refuses %s', async (_name, phone, otp, status, code) => {
    await call('login', { method: 'POST', body: { phone_number: phone } });
    const r = await call('verify-otp', { method: 'POST', body: { phone_number: phone, otp } });
    expect([r.status, r.json.error_code]).toEqual([status, code]);
  });

  it('calls a code expired when none is pending, and when it was used up by wrong guesses', async () => {
    const none = await call('verify-otp', { method: 'POST', body: { phone_number: PHONE, otp: OTP } });
    expect([none.status, none.json.error_code]).toEqual([401, 'expired']);
    await call('login', { method: 'POST', body: { phone_number: PHONE } });
    for (let i = 0; i < 5; i++) await call('verify-otp', { method: 'POST', body: { phone_number: PHONE, otp: '0000' } });
    const late = await call('verify-otp', { method: 'POST', body: { phone_number: PHONE, otp: OTP } });
    expect(late.json.error_code).toBe('expired');
  });

  it('answers a malformed number with 400 and a malformed code with field errors', async () => {
    expect((await call('login', { method: 'POST', body: { phone_number: '9120000001' } })).status).toBe(400);
    const r = await call('verify-otp', { method: 'POST', body: { phone_number: PHONE, otp: '12' } });
    expect([r.status, Object.keys(r.json.errors)]).toEqual([422, ['otp']]);
  });

  it('rotates the refresh token, and logout ends the session and its refresh tokens', async () => {
    const s = await signIn();
    const r1 = await call('auth/refresh', { method: 'POST', body: { refresh_token: s.refresh } });
    expect(r1.status).toBe(200);
    expect(r1.json.refresh_token).not.toBe(s.refresh);
    expect((await call('user', { token: r1.json.token })).status).toBe(200);
    const r2 = await call('auth/refresh', { method: 'POST', body: { refresh_token: r1.json.refresh_token } });
    expect(r2.status).toBe(200);
    expect((await call('logout', { method: 'POST', token: r2.json.token })).status).toBe(200);
    expect((await call('user', { token: r2.json.token })).status).toBe(401);
    expect((await call('auth/refresh', { method: 'POST', body: { refresh_token: r2.json.refresh_token } })).status).toBe(401);
    expect((await call('auth/refresh', { method: 'POST', body: {} })).status).toBe(400);
  });

  it.each([
    ['number', 1001],
    ['text', '1001'],
    ['missing', undefined],
  ])('puts user_id into the access token as a %s', async (variant, want) => {
    await ctl('POST', '/options', { user_id_claim: variant });
    const s = await signIn();
    expect(claims(s.token).user_id).toBe(want);
    expect((await call('user', { token: s.token })).json.user.id).toBe(1001);
  });

  it('lets a short-lived access token expire, and a refresh brings a working one', async () => {
    await ctl('POST', '/options', { access_ttl_s: 1 });
    const s = await signIn();
    await new Promise((r) => setTimeout(r, 1100));
    const stale = await call('user', { token: s.token });
    expect([stale.status, stale.json.error_code]).toEqual([401, 'token_expired']);
    const fresh = await call('auth/refresh', { method: 'POST', body: { refresh_token: s.refresh } });
    expect((await call('user', { token: fresh.json.token })).status).toBe(200);
  });

  it.each([
    ['keep', ['token']],
    ['no-token', ['message']],
  ])('answers a refresh in the "%s" variant with %j', async (mode, keys) => {
    await ctl('POST', '/options', { refresh_mode: mode });
    const s = await signIn();
    const r = await call('auth/refresh', { method: 'POST', body: { refresh_token: s.refresh } });
    expect([r.status, Object.keys(r.json)]).toEqual([200, keys]);
  });
});

describe('refusals the client must handle', () => {
  /** @type {string} */
  let token;
  beforeAll(async () => {
    await ctl('POST', '/reset');
    token = (await signIn()).token;
  });

  it.each([
    // invalid input: 422 naming the field
    ['an unknown notice filter', 'GET', 'notifications?filter=bogus', undefined, 422, 'filter'],
    ['more than 100 notices marked read', 'POST', 'notifications/read', { ids: Array.from({ length: 101 }, (_, i) => i + 1) }, 422, 'ids'],
    ['a blank playlist title', 'POST', 'playlists/create', { title: '   ' }, 422, 'title'],
    ['a report of "other" without a description', 'POST', 'tracks/1/report', { issue_type: -1 }, 422, 'description'],
    ['an artist request without a name', 'POST', 'user/request-artist', { spotify_url: '' }, 422, 'name_fa'],
    ['a discovery entity outside the list', 'GET', 'discovery/trends?entity=album&nationality=iranian', undefined, 422, 'entity'],
    ['a page number of 0', 'GET', 'playlists/pl-2/tracks?page=0', undefined, 422, 'page'],
    ['a pairing code of the wrong form', 'POST', 'pair/verify', { user_code: 'ab' }, 422, 'user_code'],
    // state and access
    ['a like of a liked record ("already so")', 'POST', 'tracks/7/like', undefined, 400, null],
    ['an unknown track', 'GET', 'tracks/999999', undefined, 404, null],
    ['a follow of an unknown user', 'POST', 'users/99999/follow', undefined, 404, null],
    ['another user\'s private playlist', 'GET', 'playlists/pl-54', 'second', 404, null],
    ['an edit of another user\'s playlist', 'POST', 'playlists/pl-21/add-track', { id: 1 }, 403, null],
    ['another user\'s private profile playlists', 'GET', 'users/2005/playlists', undefined, 403, null],
    ['an unknown pairing code', 'POST', 'pair/verify', { user_code: 'ZZZZ9' }, 404, null],
    ['an unknown API path', 'GET', 'no/such/path', undefined, 404, null],
  ])('refuses %s', async (_name, method, path, bodyOrWho, status, field) => {
    const who = bodyOrWho === 'second' ? (await signIn('09120000002')).token : token;
    const r = await call(path, { method, token: who, body: bodyOrWho === 'second' ? undefined : bodyOrWho });
    expect(r.status, r.body.toString()).toBe(status);
    expect(typeof r.json.message).toBe('string');
    if (field) expect(Object.keys(r.json.errors)).toContain(field);
  });

  it('refuses a request without a valid token', async () => {
    expect((await call('user')).status).toBe(401);
    expect((await call('user', { token: `${token.slice(0, -2)}xx` })).status).toBe(401);
  });

  it('checks uploaded pictures and keeps a valid one', async () => {
    const png = await readFile(join(dataDir, 'covers/c02.png'));
    const bad = await call('user/update', { method: 'POST', token, ...(await multipart({}, { name: 'x.png', type: 'image/png', data: Buffer.from('not a picture') })) });
    expect(Object.keys(bad.json.errors)).toEqual(['image']);
    const good = await call('user/update', { method: 'POST', token, ...(await multipart({ username: 'pic.owner' }, { name: 'playlist_image_1.png', type: 'image/png', data: png })) });
    expect(good.status).toBe(200);
    const image = (await call('user', { token })).json.user.image;
    expect((await call(image)).body.equals(png)).toBe(true);
  });
});

describe('media', () => {
  /** @type {string} */
  let token;
  const trackUrl = async (/** @type {number} */ id) => /** @type {string} */ ((await call(`tracks/${id}`, { token })).json.url);
  beforeAll(async () => {
    await ctl('POST', '/reset');
    token = (await signIn()).token;
  });
  beforeEach(() => ctl('POST', '/options', { expired_status: 403, media_ttl_s: 3600 }));

  it('answers byte ranges of the audio file behind a track address', async () => {
    const url = await trackUrl(10);
    const file = await readFile(join(dataDir, 'audio', /** @type {string} */ (new URL(url).pathname.split('/').pop())));
    const part = await call(url, { headers: { range: 'bytes=100-199' } });
    expect([part.status, part.headers['content-range'], part.headers['access-control-allow-origin']]).toEqual([206, `bytes 100-199/${file.length}`, '*']);
    expect(part.body.equals(file.subarray(100, 200))).toBe(true);
    const tail = await call(url, { headers: { range: `bytes=${file.length - 10}-` } });
    expect(tail.body.equals(file.subarray(-10))).toBe(true);
    expect((await call(url, { headers: { range: `bytes=${file.length + 5}-` } })).status).toBe(416);
    const whole = await call(url);
    expect([whole.status, whole.headers['content-type'], whole.body.length]).toEqual([200, 'audio/mpeg', file.length]);
  });

  it.each([401, 403, 404, 410])('answers an expired address with %i, and a fresh one works', async (status) => {
    await ctl('POST', '/options', { expired_status: status });
    const old = await trackUrl(11);
    await ctl('POST', '/media/expire');
    expect((await call(old, { headers: { range: 'bytes=0-9' } })).status).toBe(status);
    expect((await call(await trackUrl(11), { headers: { range: 'bytes=0-9' } })).status).toBe(206);
  });

  it('lets addresses lapse after their lifetime and refuses a forged one', async () => {
    await ctl('POST', '/options', { media_ttl_s: 1, expired_status: 410 });
    const url = await trackUrl(12);
    expect((await call(url.replace(/sig=[^&]+/, 'sig=forged'))).status).toBe(403);
    await new Promise((r) => setTimeout(r, 1100));
    expect((await call(url)).status).toBe(410);
  });

  it.each([
    ['jpg', 'image/jpeg', [0xff, 0xd8, 0xff]],
    ['png', 'image/png', [0x89, 0x50, 0x4e, 0x47]],
    ['webp', 'image/webp', [0x52, 0x49, 0x46, 0x46]],
  ])('serves %s covers as real pictures', async (ext, type, magic) => {
    const albums = (await call('artists/2/albums?page=1', { token })).json.data;
    const tracks = (await call('home/trending-tracks', { token })).json.data;
    const url = [...albums, ...tracks].map((r) => r.image).find((u) => u?.endsWith(`.${ext}`));
    const r = await call(url);
    expect([r.status, r.headers['content-type'], [...r.body.subarray(0, magic.length)]]).toEqual([200, type, magic]);
  });

  it('serves HLS with a master of 360, two 720 and 1080 renditions, open to any origin', async () => {
    const link = (await call('tracks/7/video', { token })).json.hls_link;
    const master = await call(link);
    expect(master.headers['access-control-allow-origin']).toBe('*');
    const variants = [...master.body.toString().matchAll(/BANDWIDTH=(\d+),RESOLUTION=\d+x(\d+)[^\n]*\n(\S+)/g)];
    expect(variants.map((v) => Number(v[2]))).toEqual([360, 720, 720, 1080]);
    expect(new Set(variants.map((v) => v[1])).size).toBe(4);
    const mediaUrl = new URL(/** @type {string} */ (variants[3]?.[3]), link).href;
    const text = (await call(mediaUrl)).body.toString();
    const init = /#EXT-X-MAP:URI="([^"]+)"/.exec(text)?.[1];
    const seg = /^seg\d+\.m4s$/m.exec(text)?.[0];
    for (const [file, type] of [[init, 'video/mp4'], [seg, 'video/iso.segment']]) {
      const r = await call(new URL(/** @type {string} */ (file), mediaUrl).href);
      expect([r.status, r.headers['content-type'], r.headers['access-control-allow-origin']]).toEqual([200, type, '*']);
    }
    expect((await call(link.replace('/hls/7/', '/hls/8/'))).status).toBe(404);
  });

  it('keeps scripted media failures readable by pages, and preflights use up no fault', async () => {
    const url = await trackUrl(13);
    await ctl('POST', '/faults', { host: 'media.dzmedia.test', path: '/audio/*', status: 404, times: 1 });
    const pre = await call(url, { method: 'OPTIONS', headers: { origin: 'null', 'access-control-request-method': 'GET', 'access-control-request-headers': 'range' } });
    expect([pre.status, pre.headers['access-control-allow-headers']]).toEqual([204, 'range']);
    const r = await call(url);
    expect([r.status, r.headers['access-control-allow-origin']]).toEqual([404, '*']);
    expect((await call(url)).status).toBe(200);
  });

  it('serves short videos as MP4 with byte ranges', async () => {
    const short = (await call('shorts/3', { token })).json;
    const head = await call(short.url, { headers: { range: 'bytes=0-15' } });
    expect([head.status, head.body.subarray(4, 8).toString('latin1'), head.headers['content-type']]).toEqual([206, 'ftyp', 'video/mp4']);
  });
});

describe('the proxy', () => {
  it.each([
    ['a host outside the demo', 'example.com:443'],
    ['a demo host on another port', 'www.doderizirir.test:80'],
    ['a loopback address', '127.0.0.1:443'],
  ])('refuses %s', async (_name, target) => {
    await expect(tunnel(demo.proxy, target)).rejects.toMatchObject({ status: 403 });
  });

  it('refuses plain proxied requests', async () => {
    const r = await fetch(`${demo.proxy}/`, { headers: { host: 'www.doderizirir.test' } });
    expect(r.status).toBe(403);
  });

  it('refuses the tunnel to a host while a fault says so, then lets it through', async () => {
    await ctl('POST', '/faults', { host: 'media.dzmedia.test', refuse: true, times: 1 });
    await expect(tunnel(demo.proxy, 'media.dzmedia.test:443')).rejects.toMatchObject({ status: 502 });
    (await tunnel(demo.proxy, 'media.dzmedia.test:443')).destroy();
  });

  it.each(['/download', '/contact-us', '/about-us', '/rules'])('serves the site page %s', async (page) => {
    const r = await call(`${SITE}${page}`);
    expect([r.status, r.headers['content-type']]).toEqual([200, 'text/html; charset=utf-8']);
  });

  it('answers a request that names another host than its tunnel with 421', async () => {
    const r = await demoFetch(demo, 'https://static.doderizirir.test/covers/x-c01.jpg', { headers: { host: 'www.doderizirir.test' } });
    expect(r.status).toBe(421);
  });
});

describe('scripted failures', () => {
  /** @type {string} */
  let token;
  beforeAll(async () => {
    await ctl('POST', '/reset');
    token = (await signIn()).token;
  });
  beforeEach(() => ctl('DELETE', '/faults'));

  const future = (/** @type {string} */ h) => (Date.parse(h) - Date.now()) / 1000;
  it.each([
    ['401 with an error code', { status: 401, error_code: 'expired' }, (/** @type {any} */ r) => [r.status, r.json.error_code], [401, 'expired']],
    ['422 with field errors', { status: 422, errors: { username: ['نام کاربری تکراری است.'] } }, (/** @type {any} */ r) => [r.status, r.json.errors.username], [422, ['نام کاربری تکراری است.']]],
    ['426 with an update address', { status: 426, update_url: 'https://www.doderizirir.test/download', min_supported_version: '1.0.2' },
      (/** @type {any} */ r) => [r.status, r.json.update_url, r.json.min_supported_version], [426, 'https://www.doderizirir.test/download', '1.0.2']],
    ['429 with Retry-After in seconds', { status: 429, retry_after: 120 }, (/** @type {any} */ r) => [r.status, r.headers['retry-after']], [429, '120']],
    ['429 with Retry-After 0', { status: 429, retry_after: 0 }, (/** @type {any} */ r) => [r.status, r.headers['retry-after']], [429, '0']],
    ['429 with Retry-After as a date', { status: 429, retry_after_date: 90 }, (/** @type {any} */ r) => [r.status, Math.round(future(r.headers['retry-after']) / 10)], [429, 9]],
    ['503', { status: 503 }, (/** @type {any} */ r) => [r.status, typeof r.json.message], [503, 'string']],
    ['a text body', { status: 200, raw_body: 'OK' }, (/** @type {any} */ r) => [r.status, r.body.toString()], [200, 'OK']],
  ])('answers %s once, then the route again', async (_name, fault, read, want) => {
    await ctl('POST', '/faults', { path: '/api/v1/user', method: 'GET', times: 1, ...fault });
    expect(read(await call('user', { token }))).toEqual(want);
    expect((await call('user', { token })).status).toBe(200);
  });

  it('applies a prefix rule to every path under it, on its host only', async () => {
    await ctl('POST', '/faults', { host: 'www.doderizirir.test', path: '/api/v1/playlists/*', status: 404 });
    expect((await call('playlists/pl-1', { token })).status).toBe(404);
    expect((await call('playlists/pl-1/tracks', { token })).status).toBe(404);
    expect((await call('tracks/1', { token })).status).toBe(200);
  });

  it('delays an answer', async () => {
    await ctl('POST', '/faults', { path: '/api/v1/user', delay_ms: 400, times: 1 });
    const t0 = performance.now();
    const r = await call('user', { token });
    expect([r.status, performance.now() - t0 >= 390]).toEqual([200, true]);
  });

  it('drops the connection without an answer', async () => {
    await ctl('POST', '/faults', { path: '/api/v1/user', drop: true, times: 1 });
    await expect(call('user', { token })).rejects.toThrow();
  });

  it('stalls a body after its first bytes, then finishes it whole', async () => {
    const url = /** @type {string} */ ((await call('tracks/10', { token })).json.url);
    await ctl('POST', '/faults', { host: 'media.dzmedia.test', path: '/audio/*', stall_ms: 500, stall_after_bytes: 4096, times: 1 });
    const r = await call(url);
    const file = await readFile(join(dataDir, 'audio/a2.mp3'));
    expect([r.status, r.body.equals(file), r.endAt - r.firstByteAt >= 480]).toEqual([200, true, true]);
    await ctl('POST', '/faults', { path: '/api/v1/user', stall_ms: 300, times: 1 });
    const j = await call('user', { token });
    expect([j.json.user.id, j.endAt - j.firstByteAt >= 280]).toEqual([1001, true]);
  });

  it('refuses a rule it does not understand', async () => {
    await expect(ctl('POST', '/faults', { path: '/x', status: 500, stauts: 1 })).rejects.toThrow(/unknown fault key/);
    await expect(ctl('POST', '/faults', { path: '/x' })).rejects.toThrow(/needs one of/);
    await expect(ctl('POST', '/options', { wrap_record: true })).rejects.toThrow(/400/);
  });

  describe('paging faults', () => {
    const path = '/api/v1/playlists/pl-2/tracks';
    const page = async (/** @type {number} */ n) => (await call(`playlists/pl-2/tracks?page=${n}`, { token })).json;
    const ids = (/** @type {any} */ p) => p.data.map((/** @type {any} */ t) => t.id);
    afterAll(() => ctl('DELETE', '/paging'));

    it('pages the long list in order until it ends', async () => {
      await ctl('DELETE', '/paging');
      const [p1, p2, last] = [await page(1), await page(2), await page(48)];
      expect([p1.has_next_page, p2.page, last.has_next_page, last.data.length]).toEqual([true, 2, false, 50]);
      expect(ids(p2)).not.toEqual(ids(p1));
      expect((await page(49)).data).toEqual([]);
    });

    it('repeats a page', async () => {
      await ctl('POST', '/paging', { path, mode: 'repeat' });
      expect(ids(await page(2))).toEqual(ids(await page(1)));
    });

    it('says there is more for ever, with new records on every page', async () => {
      await ctl('POST', '/paging', { path, mode: 'endless' });
      const [a, b] = [await page(59), await page(60)];
      expect([a.has_next_page, b.has_next_page]).toEqual([true, true]);
      expect(ids(b).some((/** @type {number} */ id) => ids(a).includes(id))).toBe(false);
    });

    it('keeps ids distinct on endless pages of a short list', async () => {
      await ctl('POST', '/paging', { path: '/api/v1/playlists', mode: 'endless' });
      const pages = await Promise.all([1, 2, 3].map(async (n) => (await call(`playlists?page=${n}`, { token })).json));
      const all = pages.flatMap((p) => p.data.map((/** @type {any} */ r) => r.id));
      expect([pages.every((p) => p.has_next_page && p.data[0].type === 'playlist'), new Set(all).size]).toEqual([true, all.length]);
    });

    it('answers empty pages that still say there is more', async () => {
      await ctl('POST', '/paging', { path, mode: 'empty', pages: [1, 2] });
      expect([await page(1), await page(2)].map((p) => [p.data.length, p.has_next_page])).toEqual([[0, true], [0, true]]);
      expect((await page(3)).data.length).toBe(50);
    });
  });

  it.each([
    ['copy', (/** @type {any} */ j) => j?.type, 'playlist'],
    ['same-id', (/** @type {any} */ j) => j?.data?.id, 'pl-4'],
    ['ok', (/** @type {any} */ _j, /** @type {any} */ r) => r.body.toString(), 'OK'],
    ['empty', (/** @type {any} */ _j, /** @type {any} */ r) => r.body.length, 0],
    ['unknown', (/** @type {any} */ j) => Array.isArray(j?.result), true],
  ])('answers add-to-library in the "%s" shape', async (shape, read, want) => {
    await ctl('POST', '/options', { add_to_library: shape });
    await call('playlists/pl-4/unlike', { method: 'POST', token });
    const r = await call('playlists/pl-4/add-to-library', { method: 'POST', token });
    expect([r.status, read(r.json, r)]).toEqual([200, want]);
  });

  it('wraps single records in {data} on request', async () => {
    await ctl('POST', '/options', { wrap_records: true });
    const r = await call('albums/3', { token });
    await ctl('POST', '/options', { wrap_records: false });
    expect(mismatches(r.json, { data: ALBUM })).toEqual([]);
  });
});

describe('recordings', () => {
  beforeAll(() => ctl('POST', '/reset'));

  it('records device, history, pairing and logout calls with their caller', async () => {
    const { token, refresh } = await signIn();
    await call('user/device/update', { method: 'POST', token, body: { os_type: 'windows', fcm_token: null } });
    await call('auth/claim-device', { method: 'POST', token, body: { device_id: 'old-id', fcm_token: null } });
    await call('tracks/5/add-to-history', { method: 'POST', token });
    await call('pair/verify', { method: 'POST', token, body: { user_code: 'TV123' } });
    await call('user/device/delete', { method: 'POST', token, body: { device_id: 'old-id', refresh_token: refresh } });
    await call('logout', { method: 'POST', token });
    const rec = await ctl('GET', '/recordings');
    expect({
      update: rec['device-update'].map((/** @type {any} */ e) => e.body.os_type),
      claim: rec['device-claim'].map((/** @type {any} */ e) => e.body.device_id),
      delete: rec['device-delete'].map((/** @type {any} */ e) => e.body.refresh_token === refresh),
      history: rec.history.map((/** @type {any} */ e) => e.track_id),
      pair: rec.pair.map((/** @type {any} */ e) => [e.user_code, e.accepted]),
      logout: rec.logout.map((/** @type {any} */ e) => e.user_id),
    }).toEqual({ update: ['windows'], claim: ['old-id'], delete: [true], history: [5], pair: [['TV123', true]], logout: [1001] });
    // The deleted device's refresh token no longer works.
    expect((await call('auth/refresh', { method: 'POST', body: { refresh_token: refresh } })).status).toBe(401);
  });

  it.each([
    ['normal', 200],
    ['generic', 200],
    ['playlist', 200],
    ['no-uid', 200],
    ['uid-0', 403],
    ['other-uid', 403],
    ['encoded-dot', 400],
    ['double-slash', 400],
  ])('issues and checks "%s" statistics addresses (%i)', async (variant, status) => {
    await ctl('POST', '/options', { stats_url: variant });
    const { token } = await signIn();
    const statsUrl = (await call('tracks/20', { token })).json.stats_url;
    await ctl('DELETE', '/recordings');
    const body = { playback_position: 61, playback_duration: 60, playback_source: 'album', playback_mode: 'repeat-all', speed: 1, completed: true };
    const r = await call(`${SITE}${statsUrl}`, { method: 'POST', token, body });
    const [rec] = await ctl('GET', '/recordings/stats');
    expect([r.status, rec.status, rec.path, rec.body]).toEqual([status, status, statsUrl, body]);
    await ctl('POST', '/options', { stats_url: 'normal' });
  });

  it('takes statistics on the video platform host too', async () => {
    const { token } = await signIn();
    const statsUrl = (await call('tracks/21', { token })).json.stats_url;
    const body = { playback_position: 5, playback_duration: 5, playback_source: 'track', playback_mode: 'normal', speed: 1, completed: false };
    expect((await call(`https://www.vidnama.test${statsUrl}`, { method: 'POST', token, body })).status).toBe(200);
  });

  it('logs every request with its identity headers, naming the caller instead of keeping tokens', async () => {
    const { token, refresh } = await signIn();
    await call('user', { token, headers: { 'x-windows-app-version': '1.0.1' } });
    await call('auth/refresh', { method: 'POST', body: { refresh_token: refresh } });
    const get = (await ctl('GET', '/requests?path=/api/v1/user&method=get')).at(-1);
    const post = (await ctl('GET', '/requests?path=/api/v1/auth/refresh')).at(-1);
    expect([get.headers.authorization, get.headers['x-windows-app-version'], post.body.refresh_token])
      .toEqual(['Bearer (user 1001)', '1.0.1', '[redacted]']);
    expect(JSON.stringify(await ctl('GET', '/requests'))).not.toContain(token);
  });

  it('records each analytics batch with its measurement id', async () => {
    await ctl('DELETE', '/recordings');
    const batch = { client_id: 'c1', user_properties: { platform: { value: 'windows' } }, events: [{ name: 'page_view', params: { page_title: 'خانه' } }] };
    const r = await call('https://collect.dzmetrics.test/mp/collect?measurement_id=G-R5W2XQ7HMB&api_secret=s3cret', { method: 'POST', body: batch });
    const [rec] = await ctl('GET', '/recordings/analytics');
    expect([r.status, rec.measurement_id, rec.valid, rec.body]).toEqual([204, 'G-R5W2XQ7HMB', true, batch]);
  });
});

describe('the update manifest', () => {
  /** @type {string} */
  let dir;
  beforeAll(async () => {
    await ctl('POST', '/reset');
    dir = await mkdtemp(join(tmpdir(), 'demo-update-'));
  });
  afterAll(async () => {
    await ctl('POST', '/options', { update_variant: 'signed' });
    await rm(dir, { recursive: true, force: true });
  });

  /** Downloads the offered package and checks its signature with minisign against the demo key. */
  async function verify(/** @type {string} */ variant) {
    await ctl('POST', '/options', { update_variant: variant });
    const m = (await call(`${SITE}/windows/latest.json`)).json;
    expect(Object.keys(m.platforms)).toEqual(['linux-x86_64', 'windows-x86']);
    const entry = m.platforms['linux-x86_64'];
    const pkg = await call(entry.url);
    expect(pkg.status).toBe(200);
    const file = join(dir, `${variant}.pkg`);
    await writeFile(file, pkg.body);
    if (entry.signature === undefined) return { manifest: m, verified: null };
    await writeFile(`${file}.minisig`, Buffer.from(entry.signature, 'base64'));
    const ok = await promisify(execFile)('minisign', ['-V', '-q', '-p', join(dataDir, 'updater.pub'), '-m', file, '-x', `${file}.minisig`])
      .then(() => true, () => false);
    return { manifest: m, verified: ok };
  }

  it.each([
    ['signed', true],
    ['tampered', false],
    ['other-key', false],
    ['bad-signature', false],
    ['malformed', false],
    ['unsigned', null],
  ])('offers a "%s" package that minisign verifies: %s', async (variant, want) => {
    const { manifest, verified } = await verify(variant);
    expect([manifest.version, typeof manifest.notes, Number.isNaN(Date.parse(manifest.pub_date)), verified]).toEqual(['1.0.2', 'string', false, want]);
  });

  it('offers the version the control interface names, signed', async () => {
    await ctl('POST', '/options', { update_version: '2.3.4' });
    const { manifest, verified } = await verify('signed');
    await ctl('POST', '/options', { update_version: '1.0.2' });
    expect([manifest.version, verified]).toEqual(['2.3.4', true]);
  });
});

describe('the command line', () => {
  it('prints the ready line, writes the ready file, serves the given package and stops on SIGTERM', async () => {
    const dir = await mkdtemp(join(tmpdir(), 'demo-cli-'));
    const pkg = join(dir, 'custom-package.zip');
    await writeFile(pkg, Buffer.from('a package the updater helper built'));
    const child = spawn(process.execPath, [join(here, 'main.mjs'), '--data-dir', dataDir, '--ready-file', join(dir, 'ready.json'), '--update-version', '1.2.3'], {
      env: { ...process.env, DEMO_OTP: '9876', DEMO_UPDATE_PACKAGE: pkg }, stdio: ['ignore', 'pipe', 'pipe'],
    });
    try {
      const line = await new Promise((res, rej) => {
        let out = '';
        child.stdout.on('data', (c) => { out += c; if (out.includes('\n')) res(out.split('\n')[0]); });
        child.on('exit', (code) => rej(new Error(`exited ${code}`)));
      });
      const m = /^demo-service ready (\{.*\})$/.exec(/** @type {string} */ (line));
      const info = JSON.parse(/** @type {string} */ (m?.[1]));
      expect(Object.keys(info.hosts).sort()).toEqual(['cdn1.vidnama-cdn.test', 'collect.dzmetrics.test', 'media.dzmedia.test', 'static.doderizirir.test', 'www.doderizirir.test', 'www.vidnama.test']);
      expect(info.ca).toBe(join(dataDir, 'ca.pem'));
      expect(JSON.parse(await readFile(join(dir, 'ready.json'), 'utf8'))).toEqual(info);
      const other = { proxy: info.proxy, ca: demo.ca };
      await demoFetch(other, `${API}/login`, { method: 'POST', body: { phone_number: PHONE } });
      expect((await demoFetch(other, `${API}/verify-otp`, { method: 'POST', body: { phone_number: PHONE, otp: '9876' } })).status).toBe(200);
      const manifest = (await demoFetch(other, `${SITE}/windows/latest.json`)).json;
      expect(manifest.version).toBe('1.2.3');
      expect((await demoFetch(other, manifest.platforms['windows-x86'].url)).body.toString()).toBe('a package the updater helper built');
      const code = await new Promise((res) => { child.on('exit', res); child.kill('SIGTERM'); });
      expect(code).toBe(0);
    } finally {
      child.kill('SIGKILL');
      await rm(dir, { recursive: true, force: true });
    }
  });
});
