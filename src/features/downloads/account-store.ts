// Opening, closing and wiping the signed-in account's offline store. The native side serialises
// the open and close commands itself, but the page must also keep their order: a sign-out's
// close queued before a new sign-in's open must run first, or it would close the new account.
// So every operation waits for the one before it to settle (a failure does not break the chain).
import { connectivity } from '../../api';
import { invoke } from '../../platform/bridge';
import { downloads } from './instance';

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

/** The store operations themselves; by default the bare offline commands. The page hands in the
 * downloads store's, which also keep its lists and events with the account. */
export interface AccountOperations {
  open(account: string): Promise<void>;
  close(): Promise<void>;
  /** Wipes the downloads and closes the store; rejects when the wipe failed. */
  wipe(): Promise<void>;
}

export interface AccountStoreOptions {
  invoke?: Invoke;
  online?: () => boolean;
  operations?: AccountOperations;
}

export interface AccountStore {
  /** Opens the account's store; rejects with the native text when it cannot be opened. */
  open(account: string): Promise<void>;
  /** Closes the open store. With `only`, nothing happens while another account is open. */
  close(only?: string | null): Promise<void>;
  /** Wipes the open store's downloads, then closes it; rejects when the wipe failed. With
   * `only`, a store of another account is left alone and the wipe counts as failed. */
  wipe(only?: string | null): Promise<void>;
  /** The account whose store was opened last and not closed since, or null. */
  openAccount(): string | null;
}

export class OtherAccountOpenError extends Error {
  constructor() {
    super('another account is open');
    this.name = 'OtherAccountOpenError';
  }
}

export function createAccountStore(options: AccountStoreOptions = {}): AccountStore {
  const call = options.invoke ?? ((cmd: string, args?: Record<string, unknown>) => invoke(cmd, args));
  const online = options.online ?? connectivity.online;
  let chain: Promise<unknown> = Promise.resolve();
  let opened: string | null = null;

  const queue = <T>(job: () => Promise<T>): Promise<T> => {
    const run = chain.then(job, job);
    chain = run.catch(() => undefined);
    return run;
  };
  const otherOpen = (only: string | null | undefined) => only != null && opened !== null && opened !== only;

  const operations: AccountOperations = options.operations ?? {
    async open(account) {
      await call('offline_open_account', { account });
      await call('offline_set_online', { online: online() }).catch(() => undefined);
    },
    async close() {
      await call('offline_close_account');
    },
    async wipe() {
      try {
        await call('offline_wipe');
      } finally {
        await call('offline_close_account').catch(() => undefined);
      }
    },
  };

  return {
    open: (account) =>
      queue(async () => {
        opened = null;
        await operations.open(account);
        opened = account;
      }),
    close: (only) =>
      queue(async () => {
        if (otherOpen(only)) return;
        opened = null;
        await operations.close();
      }),
    wipe: (only) =>
      queue(async () => {
        if (otherOpen(only)) throw new OtherAccountOpenError();
        try {
          await operations.wipe();
        } finally {
          opened = null;
        }
      }),
    openAccount: () => opened,
  };
}

/** The page's account store over the downloads store's account operations. */
export const accountStore = createAccountStore({
  operations: {
    open: (account) => downloads.openAccountStore(account),
    close: () => downloads.closeAccountStore(),
    wipe: () => downloads.wipeAccountStore(),
  },
});

export interface DownloadsSummary {
  playlists: number;
  completedTracks: number;
}

/** How much the open account holds offline; anything unreadable counts as nothing. */
export async function downloadsSummary(call: Invoke = (cmd) => invoke(cmd)): Promise<DownloadsSummary> {
  const count = async (cmd: string) => {
    try {
      const list = await call(cmd);
      return Array.isArray(list) ? list.length : 0;
    } catch {
      return 0;
    }
  };
  const [playlists, completedTracks] = await Promise.all([count('offline_playlists'), count('offline_completed_ids')]);
  return { playlists, completedTracks };
}
