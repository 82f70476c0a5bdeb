// Test doubles for the downloads store: a bridge that answers the offline commands from an
// in-memory store per account and delivers events when told, a service with playlists and
// their tracks, and ports that record toasts and usage events.
import type { Id } from '../../../api/ids';
import type { Paged, Playlist, Track } from '../../../api/records';
import type { AppEvent, AppEventListener } from '../../../api/app-events';
import type { DownloadsApi, DownloadsPorts } from '../downloads.store';
import type { OfflineBridge, PlaylistMeta, PlaylistSummary, TrackMeta } from '../offline-commands';

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every pending promise callback run. */
export const settle = async (rounds = 20) => {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
};

interface AccountData {
  playlists: PlaylistSummary[];
  completed: string[];
  awaiting: string[];
}

export function summary(id: string, fields: Partial<PlaylistSummary> = {}): PlaylistSummary {
  return {
    id,
    title: `playlist ${id}`,
    description: null,
    image: null,
    is_private: false,
    username: null,
    user_image: null,
    is_curated: false,
    local_image: null,
    paused: false,
    total: 2,
    completed: 0,
    failed: 0,
    ...fields,
  };
}

export interface SeenCall {
  cmd: string;
  args: Record<string, unknown>;
}

/**
 * The native side as the page sees it. Commands other than open and close reject with
 * "offline-unavailable" while no account is open; `hold(cmd)` makes the reply to the next call
 * of a command wait for the test, `fail(cmd, text)` makes it reject.
 */
export class FakeOfflineBridge implements OfflineBridge {
  readonly calls: SeenCall[] = [];
  readonly accounts = new Map<string, AccountData>();
  open: string | null = null;
  private readonly held = new Map<string, Deferred<void>[]>();
  private readonly failing = new Map<string, unknown>();
  private readonly listeners = new Map<string, Set<(payload: unknown, event: string) => void>>();

  account(id: string, data: Partial<AccountData> = {}): AccountData {
    const record = { playlists: [], completed: [], awaiting: [], ...data };
    this.accounts.set(id, record);
    return record;
  }

  /** The open account's data. */
  get data(): AccountData {
    const data = this.open === null ? undefined : this.accounts.get(this.open);
    if (!data) throw new Error('no account open');
    return data;
  }

  hold(cmd: string): Deferred<void> {
    const gate = deferred<void>();
    const list = this.held.get(cmd) ?? [];
    list.push(gate);
    this.held.set(cmd, list);
    return gate;
  }

  fail(cmd: string, error: unknown): void {
    this.failing.set(cmd, error);
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload, event);
  }

  /** The commands called so far, names only, leaving out those given. */
  names(...without: string[]): string[] {
    return this.calls.map((c) => c.cmd).filter((c) => !without.includes(c));
  }

  argsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  async listen<T>(event: string, handler: (payload: T, event: string) => void) {
    const set = this.listeners.get(event) ?? new Set();
    const entry = handler as (payload: unknown, event: string) => void;
    set.add(entry);
    this.listeners.set(event, set);
    return () => set.delete(entry);
  }

  async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push({ cmd, args });
    // The native side does the work at once; a held command's reply is what waits.
    const gate = this.held.get(cmd)?.shift();
    let outcome: { ok: unknown } | { err: unknown };
    if (this.failing.has(cmd)) {
      outcome = { err: this.failing.get(cmd) };
      this.failing.delete(cmd);
    } else {
      try {
        outcome = { ok: this.answer(cmd, args) };
      } catch (err) {
        outcome = { err };
      }
    }
    if (gate) await gate.promise;
    if ('err' in outcome) throw outcome.err;
    return outcome.ok as T;
  }

  private answer(cmd: string, args: Record<string, unknown>): unknown {
    if (cmd === 'offline_open_account') {
      const account = String(args.account).trim();
      if (!this.accounts.has(account)) this.account(account);
      this.open = account;
      return null;
    }
    if (cmd === 'offline_close_account') {
      this.open = null;
      return null;
    }
    if (this.open === null) throw 'offline-unavailable';
    const data = this.data;
    switch (cmd) {
      case 'offline_playlists':
        return data.playlists.map((p) => ({ ...p }));
      case 'offline_completed_ids':
        return [...data.completed];
      case 'offline_awaiting_urls':
        return [...data.awaiting].sort();
      case 'offline_download': {
        const meta = args.playlist as PlaylistMeta;
        const tracks = args.tracks as TrackMeta[];
        const before = data.playlists.find((p) => p.id === meta.id);
        const row = summary(meta.id, { ...meta, total: tracks.length, completed: before?.completed ?? 0 });
        data.playlists = [row, ...data.playlists.filter((p) => p.id !== meta.id)];
        return before === undefined;
      }
      case 'offline_sync':
        return data.playlists.some((p) => p.id === (args.playlist as PlaylistMeta).id);
      case 'offline_remove':
        data.playlists = data.playlists.filter((p) => p.id !== args.id);
        return null;
      case 'offline_update_urls':
      case 'offline_urls_failed':
        data.awaiting = data.awaiting.filter((id) => id !== (args.playlistId ?? args.id));
        return null;
      case 'offline_wipe':
      case 'offline_clear':
        data.playlists = [];
        data.completed = [];
        return null;
      case 'offline_tracks':
        return [];
      case 'offline_usage':
        return 0;
      case 'offline_set_online':
      case 'offline_pause':
      case 'offline_resume':
      case 'offline_retry':
        return null;
      default:
        throw `Command ${cmd} not found`;
    }
  }
}

export function track(id: string, fields: Partial<Track> = {}): Track {
  return { type: 'track', id, title: `track ${id}`, artists: [{ name: 'A' }, { name: 'B' }], duration: 200, url: `https://media.test/${id}.mp3`, ...fields };
}

export function playlist(id: string, fields: Partial<Playlist> = {}): Playlist {
  return { type: 'playlist', id, title: `playlist ${id}`, is_private: false, is_curated: false, user: { id: 'other', username: 'other' }, ...fields };
}

/** The service: playlists and their tracks (one page each); `hold` and `fail` act on the next request for an id. */
export class FakeService implements DownloadsApi {
  readonly records = new Map<string, Playlist>();
  readonly tracks = new Map<string, Track[]>();
  readonly requests: string[] = [];
  private readonly held = new Map<string, Deferred<void>>();
  private readonly failing = new Map<string, unknown>();

  add(record: Playlist, tracks: Track[]): this {
    this.records.set(String(record.id), record);
    this.tracks.set(String(record.id), tracks);
    return this;
  }

  hold(path: string): Deferred<void> {
    const gate = deferred<void>();
    this.held.set(path, gate);
    return gate;
  }

  fail(path: string, error: unknown): void {
    this.failing.set(path, error);
  }

  private async request(path: string): Promise<void> {
    this.requests.push(path);
    const gate = this.held.get(path);
    if (gate) {
      this.held.delete(path);
      await gate.promise;
    }
    if (this.failing.has(path)) {
      const error = this.failing.get(path);
      this.failing.delete(path);
      throw error;
    }
  }

  async playlist(id: Id): Promise<Playlist> {
    await this.request(`playlists/${id}`);
    const record = this.records.get(String(id));
    if (!record) throw new Error('not found');
    return record;
  }

  async playlistTracks(id: Id, page: number): Promise<Paged<Track>> {
    await this.request(`playlists/${id}/tracks`);
    return { data: page === 1 ? (this.tracks.get(String(id)) ?? []) : [], has_next_page: false };
  }
}

export interface TestPorts extends DownloadsPorts {
  toasts: Array<{ text: string; action?: string; run?: () => void }>;
  replaced: Array<{ id: number; text: string }>;
  events: Array<{ name: string; params: Record<string, string | number> }>;
  opened: string[];
  copies: Array<[string, string]>;
  bus: { emit(event: AppEvent): void };
  generationValue: { value: number };
  savingIds: Set<string>;
}

export function testPorts(bridge: FakeOfflineBridge, service: FakeService, overrides: Partial<DownloadsPorts> = {}): TestPorts {
  const listeners = new Set<AppEventListener>();
  const generationValue = { value: 0 };
  const toasts: TestPorts['toasts'] = [];
  const savingIds = new Set<string>();
  const ports: TestPorts = {
    bridge,
    api: service,
    generation: { current: () => generationValue.value, isCurrent: (g) => g === generationValue.value },
    online: () => true,
    navigatorOnline: () => true,
    onAppEvent(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    toast(text, options) {
      toasts.push({ text, action: options?.action?.label, run: options?.action?.run });
      return toasts.length;
    },
    replaceToast(id, text) {
      ports.replaced.push({ id, text });
    },
    now: () => 1000 + toasts.length,
    saveToLibrary: async () => null,
    saving: { has: (id) => savingIds.has(id), subscribe: () => () => undefined },
    like: async () => undefined,
    isLiked: (p) => p.liked === true,
    track: (name, params) => ports.events.push({ name, params }),
    noteLibraryCopy: (requested, copy) => ports.copies.push([requested, String(copy.id)]),
    openPlaylist: (id) => ports.opened.push(id),
    toasts,
    replaced: [],
    events: [],
    opened: [],
    copies: [],
    bus: { emit: (event) => [...listeners].forEach((l) => l(event)) },
    generationValue,
    savingIds,
    ...overrides,
  };
  return ports;
}
