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
  if (file) form.set('image', new Blob([file.data], { type: file.type }), file.name);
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
