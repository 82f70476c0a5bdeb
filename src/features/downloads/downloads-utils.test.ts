import { describe, expect, it } from 'vitest';
import type { Playlist } from '../../api/records';
import {
  downloadState,
  downloadStatusLine,
  offlinePlaylistTracks,
  summaryToMeta,
  summaryToPlaylist,
  toPlaylistMeta,
  toTrackMeta,
  type StoredPlaylist,
} from './downloads-utils';
import type { OfflineTrack } from './offline-commands';
import { summary, track } from './testing/fake-offline';

const stored = (fields: Partial<StoredPlaylist>): StoredPlaylist => summary('p', fields);

describe('display state and status line', () => {
  it.each<[string, StoredPlaylist | undefined, string, string | null]>([
    ['not stored', undefined, 'none', null],
    ['an empty playlist', stored({ total: 0, completed: 0 }), 'completed', 'دانلودشده • ۰ آهنگ'],
    ['all completed, even with a stale paused flag', stored({ total: 12, completed: 12, paused: true }), 'completed', 'دانلودشده • ۱۲ آهنگ'],
    ['paused by the user', stored({ total: 12, completed: 3, paused: true }), 'paused', 'متوقفشده • ۳ از ۱۲ آهنگ'],
    ['waiting for the network', stored({ total: 12, completed: 3, status: 'waiting-for-network' }), 'paused', 'متوقفشده • ۳ از ۱۲ آهنگ'],
    ['the disk is full', stored({ total: 12, completed: 3, status: 'no-space', paused: true }), 'paused', 'فضای کافی نیست • ۳ از ۱۲ آهنگ'],
    ['failed by event', stored({ total: 12, completed: 3, failed: 1, status: 'failed' }), 'failed', 'دانلود ناقص ماند • ۳ از ۱۲ آهنگ'],
    ['failed by its counts alone', stored({ total: 12, completed: 10, failed: 2 }), 'failed', 'دانلود ناقص ماند • ۱۰ از ۱۲ آهنگ'],
    ['failures while tracks remain', stored({ total: 12, completed: 3, failed: 2 }), 'downloading', 'در حال دانلود • ۳ از ۱۲ آهنگ'],
    ['failed counts but retried (status queued)', stored({ total: 12, completed: 10, failed: 2, status: 'queued' }), 'downloading', 'در حال دانلود • ۱۰ از ۱۲ آهنگ'],
  ])('%s', (_name, record, state, line) => {
    expect(downloadState(record)).toBe(state);
    if (record && line !== null) expect(downloadStatusLine(record)).toBe(line);
  });
});

describe('record mapping', () => {
  const base: Playlist = { type: 'playlist', id: 'p1', title: 'Mix', is_private: true, is_curated: true };

  it.each<[string, Playlist, Record<string, unknown>]>([
    ['owner with a username', { ...base, description: 'd', image: 'https://s/c.jpg', user: { id: 1, username: 'nika', name: 'Nika', image: 'https://s/u.jpg' } }, { description: 'd', image: 'https://s/c.jpg', username: 'nika', user_image: 'https://s/u.jpg' }],
    ['owner with a name only', { ...base, user: { id: 1, username: null, name: 'Nika' } }, { username: 'Nika', user_image: null }],
    ['no owner, no description, flags absent', { type: 'playlist', id: 7, title: 'x' }, { id: '7', description: null, image: null, username: null, is_private: false, is_curated: false }],
  ])('PlaylistMeta from a catalogue playlist: %s', (_name, record, expected) => {
    const meta = toPlaylistMeta(record);
    expect(Object.keys(meta)).toEqual(['id', 'title', 'description', 'image', 'is_private', 'username', 'user_image', 'is_curated']);
    expect(meta).toMatchObject(expected);
  });

  it('PlaylistMeta from a stored summary keeps its header unchanged', () => {
    const s = summary('p1', { description: 'd', username: 'u', user_image: 'i', is_curated: true, local_image: 'cover-p1', paused: true });
    expect(summaryToMeta(s)).toEqual({ id: 'p1', title: 'playlist p1', description: 'd', image: null, is_private: false, username: 'u', user_image: 'i', is_curated: true });
  });

  it.each([
    ['a full record', track('t1', { image: 'https://s/t.jpg', stats_url: 'x' }), { title: 'track t1', image: 'https://s/t.jpg', artists: 'A، B', duration: 200, size: null, url: 'https://media.test/t1.mp3' }],
    ['no address, cover or artists', track('t2', { url: undefined, image: undefined, artists: undefined }), { image: null, artists: '', url: null }],
    ['no title or duration (refused natively)', track('t3', { title: undefined, duration: undefined }), { title: '', duration: 0 }],
  ])('TrackMeta from a catalogue track: %s', (_name, record, expected) => {
    const meta = toTrackMeta(record);
    expect(meta).toMatchObject(expected);
    expect(JSON.parse(meta.json)).toEqual(record);
  });

  it('turns a stored summary into a playlist record with its stored cover', () => {
    expect(summaryToPlaylist(summary('p1', { local_image: 'cover-p1', image: 'https://s/c.jpg', username: 'nika', user_image: 'https://s/u.jpg' }))).toMatchObject({
      type: 'playlist',
      id: 'p1',
      image: 'http://trx.localhost/image/cover-p1',
      user: { id: '', username: 'nika', image: 'https://s/u.jpg' },
    });
    expect(summaryToPlaylist(summary('p1', { image: 'https://s/c.jpg' }))).toMatchObject({ image: 'https://s/c.jpg', user: null });
  });

  it('reads stored tracks back in position order, with stored covers, skipping rows that do not parse', () => {
    const row = (id: string, position: number, json: string, local_image: string | null = null): OfflineTrack => ({
      id,
      position,
      title: id,
      image: null,
      local_image,
      json,
      status: 'completed',
      attempts: 0,
      remote_url: null,
      size: null,
    });
    const tracks = offlinePlaylistTracks([
      row('b', 2, JSON.stringify(track('b')), 'b'),
      row('x', 1, '{not json'),
      row('a', 0, JSON.stringify(track('a', { image: 'https://s/a.jpg' }))),
      row('n', 3, 'null'),
    ]);
    expect(tracks.map((t) => [t.id, t.image])).toEqual([
      ['a', 'https://s/a.jpg'],
      ['b', 'http://trx.localhost/image/b'],
    ]);
  });
});
