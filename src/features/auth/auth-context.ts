// What the sign-in screens need from the page, handed down by the root so that tests can give
// their own: the auth store, the sign-in calls, the per-number timers and the clock.
import { createContext, useContext } from 'react';
import { useStore } from 'zustand';
import type { Artist, CallOptions, Endpoints } from '../../api';
import type { DownloadsSummary } from '../downloads/account-store';
import type { Auth, AuthState } from './auth-store';
import type { CodeTimers } from './code-timers';

export interface AuthEnv {
  auth: Auth;
  account: Pick<Endpoints['account'], 'login' | 'verifyOtp' | 'likeArtists' | 'artists'>;
  searchArtists(q: string, options?: CallOptions): Promise<Artist[]>;
  timers: CodeTimers;
  now(): number;
  /** Opens an address in the user's browser; failures are the caller's to ignore. */
  openUrl(url: string): Promise<unknown>;
  /** The service's site origin ("/rules" lives there). */
  siteOrigin: string;
  downloadsSummary(): Promise<DownloadsSummary>;
}

export const AuthEnvContext = createContext<AuthEnv | null>(null);

export function useAuthEnv(): AuthEnv {
  const env = useContext(AuthEnvContext);
  if (!env) throw new Error('the sign-in screens need an AuthEnvContext');
  return env;
}

/** A slice of the auth state; re-renders only when the slice changes. */
export function useAuthState<T>(selector: (state: AuthState) => T): T {
  return useStore(useAuthEnv().auth.store, selector);
}
