// Whether someone is signed in, who, and the flows that change it: start-up, a completed
// sign-in, sign-out and a session the service ended. Flows may overlap on the page's one
// thread; each raises the auth epoch when it starts, and an answer that arrives after the
// epoch moved belongs to an older flow and is dropped.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { accountIdFromToken, accountLeave, type Endpoints, type Id, type TokenPort, type UserProfile, type VerifyOtpAnswer } from '../../api';
import { ApiError } from '../../platform/errors';
import type { Tokens } from '../../platform/native';
import { buildDeviceRecord, deviceRecordDigest, type DeviceFacts } from './device-record';

export type AuthStatus = 'loading' | 'signedOut' | 'signedIn' | 'expired';

export interface AuthState {
  status: AuthStatus;
  /** The service's record of the user; null until it has arrived. */
  user: UserProfile | null;
  hasLikedArtists: boolean;
  /** The profile could not be fetched for a reason other than 401; the window opens anyway. */
  profileUnavailable: boolean;
  /** The user skipped the first-run artist choice. */
  skippedOnboarding: boolean;
}

export const initialAuthState: AuthState = {
  status: 'loading',
  user: null,
  hasLikedArtists: true,
  profileUnavailable: false,
  skippedOnboarding: false,
};

export const needsOnboarding = (s: AuthState): boolean => s.status === 'signedIn' && !s.hasLikedArtists && !s.skippedOnboarding;
export const pastOnboarding = (s: AuthState): boolean => s.status === 'signedIn' && !needsOnboarding(s);
export const isReady = (s: AuthState): boolean => pastOnboarding(s) && (s.user !== null || s.profileUnavailable);

export interface CurrentAccount {
  /** The signed-in user's id; follows `user`. */
  id: Id | null;
  /** The account whose offline store is open (or being opened), from the access token. */
  account: string | null;
}

export const DEVICE_SYNC_STATE = 'device-sync';
export const ONBOARDING_STATE = 'onboarding';

export interface StatePort {
  load(name: string): Promise<string | null>;
  save(name: string, json: string): Promise<unknown>;
}

export interface DevicePort {
  /** The id an older release kept in "device.json", or null. */
  legacyId(): Promise<string | null>;
  forgetLegacyId(): Promise<unknown>;
  facts(): Promise<DeviceFacts>;
}

/** The offline store of the signed-in account (the downloads store's account operations). */
export interface AccountDataPort {
  open(account: string): Promise<void>;
  close(only?: string | null): Promise<void>;
  wipe(only?: string | null): Promise<void>;
}

export interface AuthDeps {
  account: Pick<Endpoints['account'], 'user' | 'updateDevice' | 'claimDevice' | 'logout' | 'deleteDevice' | 'updateProfile'>;
  tokens: TokenPort;
  states: StatePort;
  device: DevicePort;
  accountData: AccountDataPort;
}

export interface SignOutOptions {
  /** Wipe this account's downloads from the PC as well. */
  deleteDownloads?: boolean;
}

export interface Auth {
  store: StoreApi<AuthState>;
  currentAccount: StoreApi<CurrentAccount>;
  /** Decides the start-up status from the stored tokens. Never rejects. */
  bootstrap(): Promise<void>;
  /** Stores the tokens of a verified code and signs in; rejects (changing nothing) when the
   * tokens cannot be stored. */
  completeLogin(answer: VerifyOtpAnswer): Promise<void>;
  /** Answers false only when the downloads were to be deleted and were not. Never rejects. */
  signOut(options?: SignOutOptions): Promise<boolean>;
  skipOnboarding(): void;
  finishOnboarding(): Promise<void>;
  /** Fetches the profile again; rejects with the request's error. */
  refreshUser(): Promise<void>;
  /** A 401 with nothing to refresh with. */
  markExpired(): void;
  /** The service refused the session. */
  markSignedOut(): void;
  updateProfile: Endpoints['account']['updateProfile'];
}

const ignore = () => undefined;

function usableTokens(value: unknown): Tokens | null {
  if (value === null || typeof value !== 'object') return null;
  const { access, refresh } = value as { access?: unknown; refresh?: unknown };
  if (typeof access !== 'string' || access === '') return null;
  return { access, refresh: typeof refresh === 'string' && refresh !== '' ? refresh : null };
}

/** The stored digest: a JSON string, anything else none. */
function parseDigest(text: string | null): string | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'string' ? value : null;
  } catch {
    return null;
  }
}

export function createAuth(deps: AuthDeps): Auth {
  const store = createStore<AuthState>(() => ({ ...initialAuthState }));
  const currentAccount = createStore<CurrentAccount>(() => ({ id: null, account: null }));
  const set = (patch: Partial<AuthState>) => store.setState(patch);
  const get = store.getState;

  let epoch = 0;
  let signOutsRunning = 0;
  let signInsCompleted = 0;
  // Token writes of sign-in and sign-out run one after another, so a sign-out that decides to
  // clear the tokens cannot overtake a sign-in whose tokens are on their way to the store.
  let tokenWrites: Promise<unknown> = Promise.resolve();
  const writeTokens = <T>(job: () => Promise<T>): Promise<T> => {
    const run = tokenWrites.then(job, job);
    tokenWrites = run.catch(ignore);
    return run;
  };

  store.subscribe((state, previous) => {
    if (state.user !== previous.user) currentAccount.setState({ id: state.user?.id ?? null });
    if (state.status !== 'signedIn' && currentAccount.getState().account !== null) currentAccount.setState({ account: null });
  });

  const readOnboarding = async () => {
    try {
      return (await deps.states.load(ONBOARDING_STATE)) === 'true';
    } catch {
      return false;
    }
  };

  const readTokens = async () => {
    try {
      return usableTokens(await deps.tokens.get());
    } catch {
      return null;
    }
  };

  const readLegacyId = async () => {
    try {
      const id = await deps.device.legacyId();
      return typeof id === 'string' && id !== '' ? id : null;
    } catch {
      return null;
    }
  };

  /** The store is opened for the token's account, not the profile's: the profile may never arrive. */
  const openAccountData = (accessToken: string) => {
    const account = accountIdFromToken(accessToken);
    if (account === null) return;
    currentAccount.setState({ account });
    deps.accountData.open(account).catch(ignore);
  };

  const claimLegacyDevice = async () => {
    const id = await readLegacyId();
    if (id === null) return;
    try {
      await deps.account.claimDevice(id);
      await deps.device.forgetLegacyId();
    } catch {
      // The file stays, so the claim is tried again at the next start or sign-in.
    }
  };

  const syncDeviceRecord = async (accessToken: string) => {
    const started = epoch;
    try {
      const record = buildDeviceRecord(await deps.device.facts());
      const digest = await deviceRecordDigest(record, accessToken);
      let stored: string | null = null;
      try {
        stored = parseDigest(await deps.states.load(DEVICE_SYNC_STATE));
      } catch {
        // An unreadable state sends the record again; that is harmless.
      }
      if (digest === stored) return;
      await deps.account.updateDevice(record, await readLegacyId());
      if (epoch === started) await deps.states.save(DEVICE_SYNC_STATE, JSON.stringify(digest));
    } catch {
      // Nothing is stored, so the next start tries again.
    }
  };

  const registerDevice = (accessToken: string) => {
    void claimLegacyDevice().then(() => syncDeviceRecord(accessToken));
  };

  /** Applies a profile answer only to the flow that asked for it. */
  const stillSignedIn = (asked: number) => asked === epoch && get().status === 'signedIn';

  const fetchProfileAfterSignIn = async (asked: number) => {
    try {
      const answer = await deps.account.user();
      if (!stillSignedIn(asked)) return;
      set({ user: answer.user, hasLikedArtists: answer.has_liked_artists ?? get().hasLikedArtists, profileUnavailable: false });
    } catch {
      if (stillSignedIn(asked) && get().user === null) set({ profileUnavailable: true });
    }
  };

  const markEnded = (status: 'expired' | 'signedOut') => {
    if (get().status === 'signedOut') return;
    epoch += 1;
    // A sign-out already under way closes the store itself, in its own order.
    if (signOutsRunning === 0) deps.accountData.close().catch(ignore);
    set({ status, user: null, profileUnavailable: false });
  };

  const auth: Auth = {
    store,
    currentAccount,

    async bootstrap() {
      const started = ++epoch;
      set({ status: 'loading' });
      const skipped = await readOnboarding();
      if (started !== epoch) return;
      set({ skippedOnboarding: skipped });
      const tokens = await readTokens();
      if (started !== epoch) return;
      if (!tokens) {
        set({ status: 'signedOut', user: null, profileUnavailable: false });
        return;
      }
      set({ status: 'signedIn', user: null });
      openAccountData(tokens.access);
      // Tokens without a refresh token are a session the service cannot extend: its device
      // record is not worth sending.
      if (tokens.refresh) registerDevice(tokens.access);
      try {
        const answer = await deps.account.user();
        if (!stillSignedIn(started)) return;
        set({ user: answer.user, hasLikedArtists: answer.has_liked_artists ?? get().hasLikedArtists });
      } catch (err) {
        if (!stillSignedIn(started)) return;
        if (err instanceof ApiError && err.status === 401) {
          await deps.tokens.clear().catch(ignore);
          if (started === epoch) auth.markSignedOut();
        } else {
          set({ profileUnavailable: true });
        }
      }
    },

    async completeLogin(answer) {
      const started = ++epoch;
      const tokens: Tokens = { access: answer.token, refresh: answer.refresh_token };
      await writeTokens(async () => {
        await deps.tokens.set(tokens);
        signInsCompleted += 1;
      });
      const skipped = await readOnboarding();
      if (started !== epoch) return;
      set({
        skippedOnboarding: skipped,
        status: 'signedIn',
        user: answer.user,
        hasLikedArtists: answer.has_liked_artists ?? true,
        profileUnavailable: false,
      });
      openAccountData(tokens.access);
      registerDevice(tokens.access);
      // An answer without the profile: fetch it, so the window does not wait for it forever.
      if (answer.user === null) void fetchProfileAfterSignIn(started);
    },

    async signOut(options = {}) {
      const deleteDownloads = options.deleteDownloads === true;
      epoch += 1;
      signOutsRunning += 1;
      const signInsBefore = signInsCompleted;
      const signedInMeanwhile = () => signInsCompleted !== signInsBefore;
      let answer = true;
      try {
        const [tokens, legacyId] = await Promise.all([readTokens(), readLegacyId()]);
        if (tokens) {
          // What must still reach the service with this account's token (the last play
          // statistics) goes out before the logout and before the tokens are cleared.
          await accountLeave.run();
          const calls: Array<Promise<unknown>> = [deps.account.logout()];
          if (legacyId !== null) calls.push(deps.account.deleteDevice(legacyId, tokens.refresh));
          await Promise.allSettled(calls);
        }
        if (signedInMeanwhile()) return !deleteDownloads;

        // Only the account being left: its id from the tokens, else the one whose store is open.
        const leaving = (tokens && accountIdFromToken(tokens.access)) ?? currentAccount.getState().account;
        if (deleteDownloads) {
          answer = await deps.accountData.wipe(leaving).then(
            () => true,
            () => false,
          );
        } else {
          await deps.accountData.close(leaving).catch(ignore);
        }

        // A wipe can take long; a sign-in that completed during it keeps its tokens and state.
        const cleared = await writeTokens(async () => {
          if (signedInMeanwhile()) return false;
          await deps.tokens.clear().catch(ignore);
          return true;
        });
        if (!cleared) return answer;
        await Promise.all([
          deps.states.save(DEVICE_SYNC_STATE, 'null').catch(ignore),
          deps.states.save(ONBOARDING_STATE, 'false').catch(ignore),
        ]);
        if (signedInMeanwhile()) return answer;
        set({ status: 'signedOut', user: null, skippedOnboarding: false, profileUnavailable: false });
        return answer;
      } finally {
        signOutsRunning -= 1;
      }
    },

    skipOnboarding() {
      set({ skippedOnboarding: true });
      deps.states.save(ONBOARDING_STATE, 'true').catch(ignore);
    },

    async finishOnboarding() {
      const asked = epoch;
      set({ hasLikedArtists: true });
      try {
        const answer = await deps.account.user();
        if (stillSignedIn(asked)) set({ user: answer.user, profileUnavailable: false });
      } catch {
        // The choice is done; the profile comes with the next refresh.
      }
    },

    async refreshUser() {
      const asked = epoch;
      const answer = await deps.account.user();
      if (stillSignedIn(asked)) {
        set({ user: answer.user, hasLikedArtists: answer.has_liked_artists ?? get().hasLikedArtists, profileUnavailable: false });
      }
    },

    markExpired: () => markEnded('expired'),
    markSignedOut: () => markEnded('signedOut'),

    updateProfile: (update, now) => deps.account.updateProfile(update, now),
  };
  return auth;
}
