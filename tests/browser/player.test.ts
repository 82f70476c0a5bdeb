// The player engine with real audio in Chromium: a stand-in service on the page's origin
// serves track records and WAV files with byte ranges, and misbehaves on request.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { FakeService, makeWav } from './player-service';
import { startHarness, type Harness } from './harness';
import { playerFixtureRoot } from './server';

const SKIP_TEXT = 'این آهنگ پخش نشد؛ آهنگ بعدی پخش میشود';
const WAIT_MS = 20_000;
const shots = new URL('../../build/screenshots/', import.meta.url).pathname;

const service = new FakeService();
service.files.set('a.wav', makeWav(30));
service.files.set('b.wav', makeWav(25));
service.files.set('c.wav', makeWav(20));
service.files.set('d.wav', makeWav(20));
// The browser engine reads about 250 KB before it reports metadata; at 44.1 kHz that is under
// 3 s, so a stall after 4 s of audio comes after playback has begun.
const HIFI_BYTES_PER_SEC = 88_200;
service.files.set('s.wav', makeWav(20, 44_100));

let h: Harness;
beforeAll(async () => {
  h = await startHarness({ root: playerFixtureRoot, routes: service.handle, args: ['--autoplay-policy=no-user-gesture-required'] });
});
afterAll(async () => {
  service.releaseHeld();
  await h.close();
});
beforeEach(() => {
  service.reset();
});

interface Rec {
  id: string;
  url: string | null;
  [k: string]: unknown;
}
const rec = (id: string, url: string | null = `/media/${id}.wav`, extra: Record<string, unknown> = {}): Rec => ({ id, type: 'track', title: id, duration: 20, url, ...extra });
/** GET tracks/<id> answers `answer(n)` for its n-th request; by default the record as queued. */
const serve = (r: Rec, answer?: (n: number) => { status: number; body?: unknown }) => service.records.set(r.id, answer ?? (() => ({ status: 200, body: r })));


async function openPlayer(beforeLoad?: (page: Page) => Promise<void>) {
  const opened = await h.open({ page: 'player.html', seed: { tokens: { access: 'tok-7', refresh: null } }, beforeLoad });
  await opened.page.waitForFunction(() => '__player' in window, undefined, { timeout: WAIT_MS });
  return opened;
}

const call = (page: Page, op: string, ...args: unknown[]) =>
  page.evaluate(([name, list]) => {
    const ops = (window as unknown as { __player: { ops(): Record<string, (...a: unknown[]) => unknown> } }).__player.ops();
    ops[name as string]!(...(list as unknown[]));
  }, [op, args] as const);

/** The requests for a track's record (not its similar tracks or history). */
const recordGets = (id: string) => service.requests.filter((r) => r.method === 'GET' && r.path === `/api/v1/tracks/${id}`);

const play = (page: Page, tracks: Rec[], index = 0) => call(page, 'playTracks', tracks, index, { type: 'playlist', id: 'p1' });

interface Probe {
  status: string;
  id: string | null;
  paused: boolean;
  time: number;
  src: string;
  errors: string[];
  events: string[];
}
/** What the tests wait on, read in one step in the page. */
const probe = (): Probe => {
  const p = (window as unknown as { __player: { ops(): { status: string; queue: { items: { id: string }[]; order: number[]; index: number } | null }; audio: HTMLAudioElement; errors: string[]; events: string[] } }).__player;
  const { status, queue } = p.ops();
  return {
    status,
    id: queue ? (queue.items[queue.order[queue.index]!]?.id ?? null) : null,
    paused: p.audio.paused,
    time: p.audio.currentTime,
    src: p.audio.src,
    errors: [...p.errors],
    events: [...p.events],
  };
};
/** Polls the page's state until `ok` holds; fails with the last state seen after the deadline. */
async function waitFor(page: Page, ok: (s: Probe) => boolean, what: string): Promise<Probe> {
  const deadline = Date.now() + WAIT_MS;
  let last = await page.evaluate(probe);
  while (!ok(last)) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${JSON.stringify({ ...last, events: last.events.slice(-8) })}`);
    await new Promise((r) => setTimeout(r, 50));
    last = await page.evaluate(probe);
  }
  return last;
}
const waitPlaying = (page: Page, id: string, minSec = 0.2) =>
  waitFor(page, (s) => s.status === 'playing' && s.id === id && !s.paused && s.time >= minSec, `${id} playing past ${minSec} s`);
/** Waits until the stand-in has seen a request to `prefix`. */
async function waitRequest(prefix: string, method: string) {
  const deadline = Date.now() + WAIT_MS;
  while (service.to(prefix, method).length === 0) {
    if (Date.now() > deadline) throw new Error(`no ${method} ${prefix}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  return service.to(prefix, method);
}
const currentId = async (page: Page) => (await page.evaluate(probe)).id;
const audioTime = async (page: Page) => (await page.evaluate(probe)).time;
const errorsOf = async (page: Page) => (await page.evaluate(probe)).errors;

describe('the player with real audio', () => {
  it('plays, pauses, seeks and moves through the queue', async () => {
    const tracks = ['a', 'b', 'c'].map((id) => rec(id));
    tracks.forEach((t) => serve(t));
    const { page, errors } = await openPlayer();
    await play(page, tracks);
    await waitPlaying(page, 'a');
    expect(await waitRequest('/api/v1/tracks/a/add-to-history', 'POST')).toHaveLength(1);

    await call(page, 'pause');
    await waitFor(page, (s) => s.status === 'paused' && s.paused, 'the pause');

    await call(page, 'seek', 12);
    await call(page, 'toggle');
    await waitPlaying(page, 'a', 12.2);

    await call(page, 'next');
    await waitPlaying(page, 'b');
    expect((await page.evaluate(probe)).src).toContain('/media/b.wav');

    // Early in a track "previous" goes back; past 3 s it restarts the track.
    await call(page, 'previous');
    await waitPlaying(page, 'a');
    await waitPlaying(page, 'a', 3.3);
    await call(page, 'previous');
    expect(await currentId(page)).toBe('a');
    expect(await audioTime(page)).toBeLessThan(1);
    expect(errors).toEqual([]);
  });

  it('refreshes an expired address once and plays the fresh one', async () => {
    const expired = rec('a', '/media/a.wav?sig=old');
    service.media.set('/media/a.wav?sig=old', { status: 403 });
    serve(expired, () => ({ status: 200, body: { ...expired, url: '/media/a.wav?sig=new' } }));
    const { page } = await openPlayer();
    await play(page, [expired, rec('b')]);
    await waitPlaying(page, 'a');
    // The retry asked for the record (the background refresh may have asked too) and played the
    // fresh address; the expired one was tried once.
    expect(recordGets('a').length).toBeGreaterThanOrEqual(1);
    expect(recordGets('a').length).toBeLessThanOrEqual(2);
    expect(service.to('/media/a.wav').filter((r) => r.search === '?sig=old')).toHaveLength(1);
    expect((await page.evaluate(probe)).src).toContain('sig=new');
    expect(await errorsOf(page)).toEqual([]);
  });

  it('skips two unplayable tracks and stops at the third with its message', async () => {
    const missing = { status: 404, body: { message: 'آهنگ پیدا نشد' } };
    // No address and no record; an address that answers with a page; an address that is gone.
    const a = rec('a', null);
    const b = rec('b', '/media/b.wav?page');
    const c = rec('c', '/media/c.wav?gone');
    service.media.set('/media/b.wav?page', { page: true });
    service.media.set('/media/c.wav?gone', { status: 410 });
    serve(a, () => missing);
    serve(b, () => missing);
    serve(c, () => ({ status: 410, body: { message: 'این آهنگ حذف شده' } }));
    serve(rec('d'));
    const { page } = await openPlayer();
    await play(page, [a, b, c, rec('d')]);
    await waitFor(page, (s) => s.errors.length >= 3 && s.status === 'paused', 'the third failure');
    expect(await errorsOf(page)).toEqual([SKIP_TEXT, SKIP_TEXT, 'این آهنگ حذف شده']);
    expect(await currentId(page)).toBe('c');
    expect(recordGets('d')).toEqual([]);
    expect(service.to('/media/d.wav')).toEqual([]);
  });

  it('retries a stalled stream from a fresh address at the same place once the stall timer runs out', async () => {
    const stalling = rec('s', '/media/s.wav?stall');
    service.media.set('/media/s.wav?stall', { stallAfter: 44 + 4 * HIFI_BYTES_PER_SEC });
    serve(stalling, (n) => ({ status: 200, body: { ...stalling, url: n === 0 ? stalling.url : '/media/s.wav?ok' } }));
    const { page } = await openPlayer((p) => p.clock.install());
    await play(page, [stalling, rec('b')]);
    await waitPlaying(page, 's');
    const { time: stalledAt } = await waitFor(page, (s) => s.events.lastIndexOf('waiting') > s.events.indexOf('playing'), 'the stall');
    expect(stalledAt).toBeGreaterThan(1);
    // The 8 s stall timer, without waiting for it.
    await page.clock.fastForward(8000);
    const resumed = await waitFor(page, (s) => s.src.includes('?ok') && s.status === 'playing' && s.time > 0, 'the fresh address playing');
    // It goes on where it stalled, not from the start.
    expect(resumed.time).toBeGreaterThanOrEqual(stalledAt - 0.5);
    await waitPlaying(page, 's', resumed.time + 0.5);
    expect(recordGets('s')).toHaveLength(2);
    expect(await errorsOf(page)).toEqual([]);
  });

  it('reports the listening to the site’s statistics path with the account’s token when the track is left', async () => {
    const counted = rec('a', '/media/a.wav', { stats_url: '/external/visitpost/t/a/uid/7' });
    serve(counted);
    serve(rec('b'));
    const { page } = await openPlayer();
    await play(page, [counted, rec('b')]);
    await waitPlaying(page, 'a', 2.5);
    await call(page, 'next');
    const [post] = await waitRequest('/external/visitpost/', 'POST');
    expect(post?.path).toBe('/external/visitpost/t/a/uid/7');
    expect(post?.authorization).toBe('Bearer tok-7');
    expect(post?.body).toMatchObject({ playback_source: 'playlist', playback_mode: 'normal', speed: 1, completed: true });
    expect((post?.body as { playback_duration: number }).playback_duration).toBeGreaterThanOrEqual(2);
  });
});

describe('the playbar over real audio', () => {
  it('plays, pauses and seeks by clicks and Space, with the times in Persian digits', async () => {
    const tracks = [rec('a', '/media/a.wav', { title: 'Morning Light', artists: [{ id: 'r1', name: 'رها' }] }), rec('b')];
    tracks.forEach((t) => serve(t));
    const { page, errors } = await h.open({ page: 'player.html?playbar', seed: { tokens: { access: 'tok-7', refresh: null } } });
    await page.waitForFunction(() => '__player' in window, undefined, { timeout: WAIT_MS });
    await page.setViewportSize({ width: 1200, height: 200 });
    const main = page.locator('.play-main');
    expect(await main.isDisabled()).toBe(true);

    await play(page, tracks);
    await waitPlaying(page, 'a');
    await page.locator('.now-title').getByText('Morning Light').waitFor();
    expect(await page.locator('.now-title').getAttribute('lang')).toBe('en');
    // The total of the 30 s file, once the element knows it.
    await page.locator('.seek-time.total').getByText('۰:۳۰').waitFor();

    await main.click();
    await waitFor(page, (s) => s.status === 'paused' && s.paused, 'the pause by click');
    expect(await main.getAttribute('aria-label')).toBe('پخش');

    // A click at three quarters of the seek bar: 22.5 s of 30.
    const bar = page.getByRole('slider', { name: 'زمان پخش' });
    const box = (await bar.boundingBox())!;
    await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
    await waitFor(page, (s) => Math.abs(s.time - 22.5) < 0.6, 'the seek by click');
    await page.locator('.seek-time.elapsed').getByText('۰:۲۲').waitFor();

    await main.click();
    await waitPlaying(page, 'a', 22.7);
    expect(await main.getAttribute('aria-label')).toBe('مکث');

    // Space after clicking the main button plays or pauses once: the key does not also press
    // the focused button.
    await page.keyboard.press('Space');
    await waitFor(page, (s) => s.status === 'paused' && s.paused, 'the pause by Space');
    await page.waitForTimeout(200);
    expect((await page.evaluate(probe)).status).toBe('paused');
    await page.keyboard.press('Space');
    await waitPlaying(page, 'a', 23);

    await page.getByRole('button', { name: 'آهنگ بعدی' }).click();
    await waitPlaying(page, 'b');
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${shots}playbar.png` });
    expect(errors).toEqual([]);
  });
});
