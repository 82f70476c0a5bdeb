// Opening, closing and wiping the signed-in account's offline store. The native side serialises
// the open and close commands itself, but the page must also keep their order: a sign-out's
// close queued before a new sign-in's open must run first, or it would close the new account.
// So every operation waits for the one before it to settle (a failure does not break the chain).
import { connectivity } from '../../api';
import { invoke } from '../../platform/bridge';

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface AccountStoreOptions {
  invoke?: Invoke;
  online?: () => boolean;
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

  return {
    open: (account) =>
      queue(async () => {
        opened = null;
        await call('offline_open_account', { account });
        opened = account;
        await call('offline_set_online', { online: online() }).catch(() => undefined);
      }),
    close: (only) =>
      queue(async () => {
        if (otherOpen(only)) return;
        opened = null;
        await call('offline_close_account');
      }),
    wipe: (only) =>
      queue(async () => {
        if (otherOpen(only)) throw new OtherAccountOpenError();
        try {
          await call('offline_wipe');
        } finally {
          opened = null;
          await call('offline_close_account').catch(() => undefined);
        }
      }),
    openAccount: () => opened,
  };
}

/** The page's account store over the offline commands. */
export const accountStore = createAccountStore();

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
