// The shell's updater as the page uses it: ask for an offered update, download it with
// progress, install it, and release it. The manifest, the signature check and the
// installer stay on the native side; the page only sees the offer.
import { invoke, listen, shellMeta, type Unlisten } from './core';

export { restartApp as relaunch } from './plugins';

/** Progress of a download, as the shell reports it to the calling window. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** What `plugin:updater|check` answers for an offered update. */
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

const DOWNLOAD_EVENT = 'updater://download';
let nextChannel = 1;

/** An offered update: a handle the shell keeps until `close` (or the program ends). */
export class Update {
  readonly rid: number;
  readonly version: string;
  readonly currentVersion: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;
  #closed = false;

  constructor(meta: UpdateMetadata) {
    this.rid = meta.rid;
    this.version = meta.version;
    this.currentVersion = meta.currentVersion;
    this.date = meta.date;
    this.body = meta.body;
    this.rawJson = meta.rawJson;
  }

  /** Downloads the package and has its signature verified; resolves once both are done. */
  download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return this.#withProgress('plugin:updater|download', onEvent);
  }

  /** Installs the downloaded package; `relaunch` then starts the new version. */
  install(): Promise<void> {
    return invoke('plugin:updater|install', { rid: this.rid });
  }

  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return this.#withProgress('plugin:updater|download_and_install', onEvent);
  }

  /** Releases the handle (and a downloaded package the shell keeps for it). Idempotent. */
  async close(): Promise<void> {
    if (this.#closed) return;
    this.#closed = true;
    await invoke('plugin:resources|close', { rid: this.rid });
  }

  async #withProgress(cmd: string, onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const channel = nextChannel++;
    let unlisten: Unlisten | null = null;
    if (onEvent) {
      unlisten = await listen<{ channel?: unknown } & DownloadEvent>(
        DOWNLOAD_EVENT,
        (payload) => {
          if (payload?.channel !== channel) return;
          const { channel: _mine, ...event } = payload;
          onEvent(event as DownloadEvent);
        },
        { target: shellMeta().window },
      );
    }
    try {
      // The shell sends every event of the call before it answers it.
      await invoke(cmd, { rid: this.rid, channel: onEvent ? channel : null });
    } finally {
      unlisten?.();
    }
  }
}

/** Asks the shell's updater for a version newer than the running one; null when there is none. */
export async function check(): Promise<Update | null> {
  const meta = await invoke<UpdateMetadata | null>('plugin:updater|check', {});
  return meta ? new Update(meta) : null;
}
