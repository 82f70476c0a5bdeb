// What the page drops when the signed-in account goes away, in a fixed order. Each feature that
// keeps state for the account puts its reset under its name here; the order is this file's,
// not the order in which features load. Anything that must still reach the service with the
// old session (the last play statistics) belongs to `accountLeave`, which runs before the
// tokens are cleared; these resets run after the status has changed.
import { accountGeneration } from '../api/account-generation';
import { clearToasts } from '../platform/toast';
import { appQueryClient } from './query-cache';
import { appRouter } from './router/app-router';

export type AuthStatus = 'loading' | 'signedOut' | 'expired' | 'signedIn';

/** The part of the auth store the shell follows (a zustand store fits as it is). */
export interface AuthStatusSource<S extends { status: AuthStatus } = { status: AuthStatus }> {
  getState(): S;
  subscribe(listener: (state: S, previous: S) => void): () => void;
}

/** Run, in this order, whenever the status leaves "signedIn". */
export const leavingSignedInResets = [
  'raiseGeneration',
  'clearQueryCache',
  'resetReactions',
  'closeShorts',
  'closeAmbient',
  'resetFullPlayer',
  'closeDialog',
  'closeSignOutDialog',
  'closeMenu',
  'clearToasts',
  'clearDownloadCopies',
  'routeHome',
] as const;

/** Run, in this order, whenever the new status is "signedOut" (after the ones above). */
export const signedOutResets = ['stopPlayer', 'clearRecentSearches'] as const;

export type AccountResetName = (typeof leavingSignedInResets)[number] | (typeof signedOutResets)[number];
export type AccountResets = Partial<Record<AccountResetName, () => void>>;

/** The resets the shell itself owns. */
const builtInResets: AccountResets = {
  raiseGeneration: () => void accountGeneration.raise(),
  clearQueryCache: () => appQueryClient.clear(),
  clearToasts,
  routeHome: () => void appRouter.navigate('/', { replace: true }),
};

const registered: AccountResets = {};

/** Puts a feature's reset in its place of the order; returns its removal. */
export function registerAccountReset(name: AccountResetName, reset: () => void): () => void {
  registered[name] = reset;
  return () => {
    if (registered[name] === reset) delete registered[name];
  };
}

/** The resets as they stand now: the shell's own, then what features registered. */
export function currentAccountResets(): AccountResets {
  return { ...builtInResets, ...registered };
}

/**
 * Runs the resets that a change from `previous` to `next` calls for. One reset that throws is
 * reported and the rest still run: a half-reset page would show the old account's data.
 */
export function runAccountResets(previous: AuthStatus, next: AuthStatus, resets: AccountResets): void {
  const names: AccountResetName[] = [];
  if (previous === 'signedIn' && next !== 'signedIn') names.push(...leavingSignedInResets);
  if (next === 'signedOut' && previous !== 'signedOut') names.push(...signedOutResets);
  for (const name of names) {
    try {
      resets[name]?.();
    } catch (err) {
      console.error(`account reset ${name} failed`, err);
    }
  }
}

/** Follows the auth status for the page's life; returns the unsubscription. */
export function subscribeAccountResets(auth: AuthStatusSource, resets: () => AccountResets = currentAccountResets): () => void {
  return auth.subscribe((state, previous) => {
    if (state.status !== previous.status) runAccountResets(previous.status, state.status, resets());
  });
}
