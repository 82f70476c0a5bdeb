import { beforeEach, describe, expect, it } from 'vitest';
import { ApiError } from '../../platform/errors';
import { createDownloadsStore, type DownloadsPorts, type DownloadsStore } from './downloads.store';
import { FakeOfflineBridge, FakeService, playlist, settle, summary, testPorts, track, type TestPorts } from './testing/fake-offline';

const LRI = '\u2068';
const PDI = '\u2069';

let bridge: FakeOfflineBridge;
let service: FakeService;
let ports: TestPorts;
let store: DownloadsStore;

function setUp(overrides: Partial<DownloadsPorts> = {}) {
  bridge = new FakeOfflineBridge();
  service = new FakeService();
  ports = testPorts(bridge, service, overrides);
  store = createDownloadsStore(ports);
}

/** Opens account "a" with the given stored playlists and completed tracks, then forgets the calls. */
async function openWith(playlists = [summary('p1')], completed: string[] = []) {
  bridge.account('a', { playlists, completed });
  await store.openAccountStore('a');
  bridge.calls.length = 0;
}

const snapshot = () => store.state.getState();
const texts = () => ports.toasts.map((t) => t.text);

beforeEach(() => setUp());

describe('account store', () => {
  it('opens: connectivity, a reload, then answers the playlists that wait for addresses', async () => {
    bridge.account('a', { playlists: [summary('p2'), summary('p1')], completed: ['t1'], awaiting: ['p1'] });
    service.add(playlist('p1'), [track('t1'), track('t2')]);
    await store.openAccountStore(' a ');
    await settle();
    expect(bridge.names()).toEqual([
      'offline_open_account',
      'offline_set_online',
      'offline_playlists',
      'offline_completed_ids',
      'offline_awaiting_urls',
      'offline_update_urls',
    ]);
    expect(bridge.argsOf('offline_open_account')).toEqual([{ account: ' a ' }]);
    expect(bridge.argsOf('offline_set_online')).toEqual([{ online: true }]);
    const update = bridge.argsOf('offline_update_urls')[0]!;
    expect(update.playlistId).toBe('p1');
    expect((update.tracks as Array<{ id: string }>).map((t) => t.id)).toEqual(['t1', 't2']);
    expect(snapshot().order).toEqual(['p2', 'p1']);
    expect([...snapshot().completed]).toEqual(['t1']);
    expect(store.localTrackUrl('t1')).toBe('http://trx.localhost/track/t1');
    expect(store.isTrackOffline('t2')).toBe(false);
  });

  it('stops after a failed open and leaves the store empty', async () => {
    bridge.fail('offline_open_account', 'index unreadable');
    await expect(store.openAccountStore('a')).rejects.toBe('index unreadable');
    expect(bridge.names()).toEqual(['offline_open_account']);
    expect(snapshot().order).toEqual([]);
  });

  it('runs open, close and open one after another, and the second account sees none of the first', async () => {
    bridge.account('a', { playlists: [summary('pa')], completed: ['ta'] });
    bridge.account('b', { playlists: [summary('pb')] });
    const openA = bridge.hold('offline_open_account');
    const results = Promise.all([store.openAccountStore('a'), store.closeAccountStore(), store.openAccountStore('b')]);
    await settle();
    expect(bridge.names()).toEqual(['offline_open_account']);
    openA.resolve();
    await results;
    // The first account's open answered after the close was asked for: nothing of it is read.
    expect(bridge.names()).toEqual([
      'offline_open_account',
      'offline_close_account',
      'offline_open_account',
      'offline_set_online',
      'offline_playlists',
      'offline_completed_ids',
      'offline_awaiting_urls',
    ]);
    expect(snapshot().order).toEqual(['pb']);
    expect(store.isTrackOffline('ta')).toBe(false);
  });

  it('wipes, then resets and closes; the wipe’s failure is the operation’s', async () => {
    await openWith([summary('p1')], ['t1']);
    bridge.fail('offline_wipe', 'master key unavailable for now: locked');
    await expect(store.wipeAccountStore()).rejects.toBe('master key unavailable for now: locked');
    expect(bridge.names()).toEqual(['offline_wipe', 'offline_close_account']);
    expect(snapshot().order).toEqual([]);
    expect(snapshot().completed.size).toBe(0);
  });
});

describe('events', () => {
  it('keeps a completion reported while a reload is in flight, though the answer lacks it', async () => {
    await openWith();
    const gate = bridge.hold('offline_playlists');
    const reload = store.reloadDownloads();
    bridge.emit('offline://track', { kind: 'track', playlist: 'p1', track: 't9', status: 'completed' });
    gate.resolve();
    await reload;
    expect(snapshot().completed.has('t9')).toBe(true);
    expect(snapshot().trackStatus.t9).toBe('completed');

    // Reported outside a reload, a completion the store's answer lacks does not survive one.
    bridge.emit('offline://track', { kind: 'track', playlist: 'p1', track: 't8', status: 'completed' });
    bridge.emit('offline://track', { kind: 'track', playlist: 'p1', track: 't7', status: 'failed' });
    await store.reloadDownloads();
    expect(store.isTrackOffline('t8')).toBe(false);
    expect(snapshot().trackStatus).toEqual({ t7: 'failed' });
  });

  it('keeps each playlist’s last event status through a reload, and shows paused states', async () => {
    await openWith([summary('p1', { total: 3, completed: 1 })]);
    bridge.emit('offline://state', { kind: 'state', playlist: 'p1', status: 'waiting-for-network', total: 3, completed: 1, failed: 0 });
    await store.reloadDownloads();
    expect(snapshot().playlists.p1!.status).toBe('waiting-for-network');
    expect(store.storedPlaylist('p1')?.paused).toBe(false);

    bridge.emit('offline://state', { kind: 'state', playlist: 'p1', status: 'no-space', total: 3, completed: 2, failed: 0 });
    expect(snapshot().playlists.p1).toMatchObject({ status: 'no-space', paused: true, completed: 2 });
    expect(texts()).toEqual(['دانلود متوقف شد؛ فضای کافی روی دستگاه نیست']);
  });

  it('turns tracks shown downloading pending once the worker leaves their playlist', async () => {
    await openWith([summary('p1'), summary('p2')]);
    bridge.emit('offline://track', { kind: 'track', playlist: 'p1', track: 't1', status: 'downloading' });
    bridge.emit('offline://state', { kind: 'state', playlist: 'p1', status: 'downloading', total: 2, completed: 0, failed: 0 });
    bridge.emit('offline://state', { kind: 'state', playlist: 'p2', status: 'queued', total: 2, completed: 0, failed: 0 });
    expect(snapshot().trackStatus.t1).toBe('downloading');
    bridge.emit('offline://state', { kind: 'state', playlist: 'p2', status: 'failed', total: 2, completed: 1, failed: 1 });
    expect(snapshot().trackStatus.t1).toBe('pending');
  });

  it('reloads for a playlist it does not know, and a completion then a pending report leaves the track pending', async () => {
    await openWith([]);
    bridge.data.playlists = [summary('new')];
    bridge.emit('offline://state', { kind: 'state', playlist: 'new', status: 'queued', total: 2, completed: 0, failed: 0 });
    await settle();
    expect(bridge.names()).toEqual(['offline_playlists', 'offline_completed_ids']);
    expect(snapshot().order).toEqual(['new']);
    // The store takes no status from the event that announced it.
    expect(snapshot().playlists.new!.status).toBeUndefined();

    bridge.emit('offline://track', { kind: 'track', playlist: 'new', track: 't1', status: 'completed' });
    bridge.emit('offline://track', { kind: 'track', playlist: 'new', track: 't1', status: 'pending' });
    expect(store.isTrackOffline('t1')).toBe(false);
  });

  it('drops malformed payloads', async () => {
    await openWith([summary('p1')]);
    bridge.emit('offline://track', { kind: 'track', playlist: 'p1', track: 't1', status: 'done' });
    bridge.emit('offline://state', { kind: 'state', playlist: 'p1', status: 'queued', total: -1, completed: 0, failed: 0 });
    bridge.emit('offline://need-urls', { kind: 'need-urls', playlist: 7 });
    expect(snapshot().trackStatus).toEqual({});
    expect(snapshot().playlists.p1!.status).toBeUndefined();
    expect(service.requests).toEqual([]);
  });

  it('drops the closed account’s events that arrive while the next account opens', async () => {
    await openWith([summary('p1')]);
    await store.closeAccountStore();
    const opening = bridge.hold('offline_open_account');
    const opened = store.openAccountStore('b');
    await settle();
    bridge.emit('offline://track', { kind: 'track', playlist: 'p1', track: 't1', status: 'completed' });
    bridge.emit('offline://state', { kind: 'state', playlist: 'p1', status: 'no-space', total: 2, completed: 1, failed: 0 });
    bridge.emit('offline://need-urls', { kind: 'need-urls', playlist: 'p1' });
    expect(store.isTrackOffline('t1')).toBe(false);
    opening.resolve();
    await opened;
    await settle();
    expect(store.isTrackOffline('t1')).toBe(false);
    expect(snapshot().trackStatus).toEqual({});
    expect(service.requests).toEqual([]);
    expect(ports.toasts).toEqual([]);
    expect(bridge.names()).toEqual(['offline_close_account', 'offline_open_account', 'offline_set_online', 'offline_playlists', 'offline_completed_ids', 'offline_awaiting_urls']);
  });

  it('throws away a reload that began before a reset', async () => {
    await openWith([summary('p1')]);
    const gate = bridge.hold('offline_playlists');
    const reload = store.reloadDownloads();
    await store.closeAccountStore();
    gate.resolve();
    await reload.catch(() => undefined);
    expect(snapshot().order).toEqual([]);
  });
});

describe('fresh addresses for the worker', () => {
  it('answers a need with the playlist’s tracks, and reports a track list it cannot fetch', async () => {
    await openWith([summary('p1'), summary('p2')]);
    service.add(playlist('p1'), [track('t1', { url: null })]);
    bridge.emit('offline://need-urls', { kind: 'need-urls', playlist: 'p1' });
    service.fail('playlists/p2/tracks', new ApiError({ status: 500 }));
    bridge.emit('offline://need-urls', { kind: 'need-urls', playlist: 'p2' });
    await settle();
    expect(bridge.calls).toEqual([
      {
        cmd: 'offline_update_urls',
        args: {
          playlistId: 'p1',
          tracks: [{ id: 't1', title: 'track t1', image: null, artists: 'A، B', duration: 200, size: null, url: null, json: JSON.stringify(track('t1', { url: null })) }],
        },
      },
      { cmd: 'offline_urls_failed', args: { id: 'p2' } },
    ]);
  });

  it.each([
    ['the account is switched', async () => {
      await store.closeAccountStore();
      await store.openAccountStore('b');
    }],
    ['the user signs out (the generation moves)', async () => {
      ports.generationValue.value += 1;
    }],
  ])('hands nothing over when %s while the tracks are fetched', async (_name, change) => {
    await openWith([summary('p1'), summary('p2')]);
    service.add(playlist('p1'), [track('t1')]);
    const fetching = service.hold('playlists/p1/tracks');
    const failing = service.hold('playlists/p2/tracks');
    service.fail('playlists/p2/tracks', new Error('offline'));
    bridge.emit('offline://need-urls', { kind: 'need-urls', playlist: 'p1' });
    bridge.emit('offline://need-urls', { kind: 'need-urls', playlist: 'p2' });
    await change();
    bridge.calls.length = 0;
    fetching.resolve();
    failing.resolve();
    await settle();
    expect(bridge.names('offline_playlists', 'offline_completed_ids', 'offline_awaiting_urls')).toEqual([]);
  });
});

describe('starting a download', () => {
  it('stores the user’s own playlist as it is, records the start and reports it', async () => {
    await openWith([]);
    const mine = playlist('p1', { title: 'Road Songs', is_private: true, user: { id: 'a', username: 'me' } });
    service.add(mine, [track('t1'), track('t2')]);
    const started = store.startPlaylistDownload(mine);
    expect(store.isStarting('p1')).toBe(true);
    expect(await store.startPlaylistDownload(mine)).toBeUndefined();
    expect(await started).toBe('p1');
    expect(store.isStarting('p1')).toBe(false);
    expect(bridge.names()).toEqual(['offline_download', 'offline_playlists', 'offline_completed_ids']);
    expect(bridge.argsOf('offline_download')[0]!.playlist).toEqual({
      id: 'p1',
      title: 'Road Songs',
      description: null,
      image: null,
      is_private: true,
      username: 'me',
      user_image: null,
      is_curated: false,
    });
    // A private playlist of a user is started without its id.
    expect(ports.events).toEqual([{ name: 'download_start', params: { track_count: 2 } }]);
    expect(texts()).toEqual([`پلیلیست «${LRI}Road Songs${PDI}» به دانلودها اضافه شد`]);
    expect(snapshot().recentlyAdded).toMatchObject({ id: 'p1', shownAt: 0 });
    expect(snapshot().order).toEqual(['p1']);
  });

  it('saves a curated playlist to the library, stores the copy and drops the curated one’s own download', async () => {
    await openWith([summary('cur', { is_curated: true })]);
    const curated = playlist('cur', { is_curated: true, user: null });
    const copy = playlist('copy', { title: 'my copy' });
    service.add(curated, [track('t1')]).add(copy, [track('t1'), track('t2')]);
    store.configure({ saveToLibrary: async () => copy });
    expect(await store.startPlaylistDownload(curated)).toBe('copy');
    expect(bridge.names('offline_playlists', 'offline_completed_ids')).toEqual(['offline_download', 'offline_remove']);
    expect(bridge.argsOf('offline_download')[0]!.playlist).toMatchObject({ id: 'copy' });
    expect(bridge.argsOf('offline_remove')).toEqual([{ id: 'cur' }]);
    expect(ports.events[0]).toEqual({ name: 'download_start', params: { track_count: 2, playlist_id: 'copy' } });
    expect(ports.copies).toEqual([['cur', 'copy']]);
    expect(ports.toasts).toMatchObject([{ text: 'پلیلیست به کتابخانه و دانلودها اضافه شد', action: 'مشاهده' }]);
    ports.toasts[0]!.run!();
    expect(ports.opened).toEqual(['copy']);
    expect(snapshot().order).toEqual(['copy']);
  });

  it('resumes a copy that is already stored and paused, storing nothing new', async () => {
    await openWith([summary('copy', { paused: true })]);
    const curated = playlist('cur', { is_curated: true });
    const copy = playlist('copy');
    service.add(curated, [track('t1')]).add(copy, [track('t1')]);
    service.fail('playlists/copy/tracks', new Error('offline'));
    store.configure({ saveToLibrary: async () => copy });
    bridge.data.playlists[0]!.paused = true;
    expect(await store.startPlaylistDownload(curated)).toBe('copy');
    expect(bridge.names('offline_playlists', 'offline_completed_ids')).toEqual(['offline_resume']);
    expect(ports.events[0]!.params).toEqual({ track_count: 0, playlist_id: 'copy' });
  });

  it('stores a new copy whose track list is still empty with the requested playlist’s tracks', async () => {
    await openWith([]);
    const curated = playlist('cur', { is_curated: true });
    const copy = playlist('copy');
    service.add(curated, [track('t1'), track('t2')]).add(copy, []);
    store.configure({ saveToLibrary: async () => copy });
    expect(await store.startPlaylistDownload(curated)).toBe('copy');
    const sent = bridge.argsOf('offline_download')[0]!;
    expect(sent.playlist).toMatchObject({ id: 'copy' });
    expect((sent.tracks as Array<{ id: string }>).map((t) => t.id)).toEqual(['t1', 't2']);
  });

  it.each([
    ['likes another user’s playlist it has not liked', undefined, 'پلیلیست به کتابخانه و دانلودها اضافه شد'],
    ['stores it anyway when the like is refused', new ApiError({ status: 500 }), 'پلیلیست به دانلودها اضافه شد، اما به کتابخانه اضافه نشد'],
  ])('%s', async (_name, refusal, toast) => {
    await openWith([]);
    const theirs = playlist('p1');
    service.add(theirs, [track('t1')]);
    const liked: string[] = [];
    store.configure({
      like: async (p) => {
        liked.push(String(p.id));
        if (refusal) throw refusal;
      },
    });
    expect(await store.startPlaylistDownload(theirs)).toBe('p1');
    expect(liked).toEqual(['p1']);
    expect(bridge.names()[0]).toBe('offline_download');
    expect(texts()).toEqual([toast]);
  });

  it.each([
    ['the navigator is offline', () => store.configure({ navigatorOnline: () => false }), 'دانلود پلیلیست شروع نشد؛ اتصال اینترنت را بررسی کنید'],
    ['the track list fails with a message', () => service.fail('playlists/p1/tracks', new ApiError({ status: 500, message: 'خطای سرور' })), 'خطای سرور'],
    ['the track list cannot be fetched', () => service.fail('playlists/p1/tracks', new Error('offline')), 'دانلود پلیلیست شروع نشد؛ اتصال اینترنت را بررسی کنید'],
    ['no account is open natively', () => bridge.fail('offline_download', 'offline-unavailable'), 'دسترسی به حافظه دانلودها ممکن نیست؛ برنامه را دوباره باز کنید'],
  ])('reports a start that fails because %s', async (_name, arrange, toast) => {
    await openWith([]);
    service.add(playlist('p1', { user: { id: 'a' } }), [track('t1')]);
    arrange();
    expect(await store.startPlaylistDownload(playlist('p1'))).toBeUndefined();
    expect(texts()).toEqual([toast]);
    expect(ports.events).toEqual([]);
    expect(store.isStarting('p1')).toBe(false);
  });

  it('changes nothing and says nothing when the user signs out while a start is in flight', async () => {
    await openWith([]);
    service.add(playlist('p1'), [track('t1')]);
    const gate = service.hold('playlists/p1/tracks');
    const started = store.startPlaylistDownload(playlist('p1'));
    ports.generationValue.value += 1;
    await store.closeAccountStore();
    gate.resolve();
    expect(await started).toBeUndefined();
    expect(bridge.names()).toEqual(['offline_close_account']);
    expect(ports.toasts).toEqual([]);
    expect(snapshot().recentlyAdded.id).toBeNull();
  });

  it('waits while the playlist is being saved to the library by another action', async () => {
    await openWith([]);
    ports.savingIds.add('p1');
    expect(await store.startPlaylistDownload(playlist('p1'))).toBeUndefined();
    expect(await store.startPlaylistDownload(playlist('p1'), { keep: false, quiet: true })).toBe('p1');
    expect(ports.toasts).toEqual([]);
  });
});

describe('adding one track and downloading', () => {
  const options = (wasThere: boolean) => ({ session: ports.generationValue.value, wasThere });

  it('starts a playlist that is not stored, quietly and without saving it', async () => {
    await openWith([]);
    const theirs = playlist('p1', { title: 'Mix' });
    service.add(theirs, [track('t1')]);
    await store.downloadTrackInto(theirs, 't1', options(false));
    expect(service.requests).toEqual(['playlists/p1/tracks']);
    expect(ports.toasts).toMatchObject([{ text: `آهنگ به «${LRI}Mix${PDI}» اضافه شد و دانلود شروع شد`, action: 'مشاهده' }]);
  });

  it('says so when the track was there and is downloaded already', async () => {
    await openWith([summary('p1')], ['t1']);
    await store.downloadTrackInto(playlist('p1', { title: 'Mix' }), 't1', options(true));
    expect(bridge.calls).toEqual([]);
    expect(texts()).toEqual([`این آهنگ از قبل در «${LRI}Mix${PDI}» دانلود شده`]);
  });

  it('resumes a paused playlist and syncs it; a failed sync turns the toast into the failure', async () => {
    await openWith([summary('p1', { paused: true })]);
    service.fail('playlists/p1/tracks', new Error('offline'));
    await store.downloadTrackInto(playlist('p1', { title: 'Mix' }), 't2', options(true));
    expect(bridge.names()).toEqual(['offline_resume']);
    expect(texts()).toEqual([`این آهنگ از قبل در «${LRI}Mix${PDI}» بود؛ دانلود پلیلیست شروع شد`]);
    expect(ports.replaced).toEqual([{ id: 1, text: `آهنگ در «${LRI}Mix${PDI}» است، اما دانلود شروع نشد` }]);
  });

  it('does nothing once the captured session has moved', async () => {
    await openWith([summary('p1')]);
    const stale = { session: ports.generationValue.value - 1, wasThere: false };
    await store.downloadTrackInto(playlist('p1'), 't1', stale);
    expect(bridge.calls).toEqual([]);
    expect(ports.toasts).toEqual([]);
  });
});

describe('pause, resume, retry and remove', () => {
  it('changes the store first and keeps the change when the command fails', async () => {
    await openWith([summary('p1', { failed: 1, total: 3, completed: 1 })]);
    await store.pausePlaylist('p1');
    expect(snapshot().playlists.p1).toMatchObject({ paused: true, status: 'paused' });
    bridge.fail('offline_retry', 'offline-unavailable');
    expect(await store.retryPlaylist('p1')).toBe(false);
    expect(snapshot().playlists.p1).toMatchObject({ paused: false, failed: 0, status: 'queued' });
    expect(texts()).toEqual(['دسترسی به حافظه دانلودها ممکن نیست؛ برنامه را دوباره باز کنید']);
    expect(snapshot().recentlyAdded.id).toBeNull();
    expect(await store.resumePlaylist('p1')).toBe(true);
    expect(snapshot().recentlyAdded.id).toBe('p1');
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['offline_pause', { id: 'p1' }],
      ['offline_retry', { id: 'p1' }],
      ['offline_resume', { id: 'p1' }],
    ]);
  });

  it('removes, then reloads; the removal’s failure reaches the caller', async () => {
    await openWith([summary('p1'), summary('p2')]);
    await store.removePlaylistDownload('p1');
    expect(bridge.names()).toEqual(['offline_remove', 'offline_playlists', 'offline_completed_ids']);
    expect(snapshot().order).toEqual(['p2']);
    bridge.fail('offline_remove', 'database is locked');
    await expect(store.removePlaylistDownload('p2')).rejects.toBe('database is locked');
  });
});

describe('changes made elsewhere', () => {
  it('removes the download of a deleted playlist and syncs an edited one under its fresh header', async () => {
    await openWith([summary('p1'), summary('p2', { title: 'old' })]);
    service.add(playlist('p2', { title: 'new' }), [track('t1')]);
    ports.bus.emit({ kind: 'playlist-deleted', id: 'p1' });
    ports.bus.emit({ kind: 'playlist-edited', id: 'p2' });
    ports.bus.emit({ kind: 'playlist-edited', id: 'not-stored' });
    await settle(40);
    expect(bridge.names('offline_playlists', 'offline_completed_ids')).toEqual(['offline_remove', 'offline_sync']);
    expect(bridge.argsOf('offline_sync')[0]!.playlist).toMatchObject({ id: 'p2', title: 'new' });
    expect(service.requests).not.toContain('playlists/not-stored');
  });

  it('syncs after a track is removed, with the stored header when the service cannot give one', async () => {
    await openWith([summary('p1', { title: 'stored' })]);
    service.add(playlist('p1'), [track('t2')]);
    service.fail('playlists/p1', new Error('offline'));
    ports.bus.emit({ kind: 'synced', cause: { kind: 'track-removed', playlistId: 'p1', trackId: 't1' } });
    await settle(40);
    expect(bridge.argsOf('offline_sync')).toHaveLength(1);
    expect(bridge.argsOf('offline_sync')[0]!.playlist).toMatchObject({ title: 'stored' });
  });

  it('coalesces quick edits into at most two syncs', async () => {
    await openWith([summary('p1')]);
    service.add(playlist('p1'), [track('t1')]);
    const tracks = service.hold('playlists/p1/tracks');
    const syncs = [store.syncStoredPlaylist('p1'), store.syncStoredPlaylist('p1'), store.syncStoredPlaylist('p1')];
    await settle();
    tracks.resolve();
    expect(await Promise.all(syncs)).toEqual([true, true, true]);
    expect(bridge.argsOf('offline_sync')).toHaveLength(2);
  });

  it('adds no sync for an edit asked before the running sync began', async () => {
    await openWith([summary('p1')]);
    service.add(playlist('p1'), [track('t1')]);
    const header = service.hold('playlists/p1');
    const early = store.syncWithFreshHeader('p1');
    const tracks = service.hold('playlists/p1/tracks');
    const running = store.syncStoredPlaylist('p1');
    header.resolve();
    await settle();
    tracks.resolve();
    expect(await Promise.all([early, running])).toEqual([true, true]);
    expect(bridge.argsOf('offline_sync')).toHaveLength(1);
  });
});
