import { afterEach, describe, expect, it, vi } from 'vitest';
import { createStore } from 'zustand/vanilla';
import { accountGeneration } from '../api/account-generation';
import { accountLeave } from '../api/account-leave';
import { showToast, useToastStore } from '../platform/toast';
import {
  currentAccountResets,
  leavingSignedInResets,
  registerAccountReset,
  runAccountResets,
  signedOutResets,
  subscribeAccountResets,
  type AccountResetName,
  type AccountResets,
  type AuthStatus,
} from './account-resets';
import { appQueryClient } from './query-cache';
import { appRouter } from './router/app-router';

function recording(names: readonly AccountResetName[]) {
  const log: string[] = [];
  const resets: AccountResets = Object.fromEntries(names.map((n) => [n, () => void log.push(n)]));
  return { log, resets };
}

const all = [...leavingSignedInResets, ...signedOutResets];

describe('account resets', () => {
  it.each<[string, AuthStatus, AuthStatus, readonly AccountResetName[]]>([
    ['signing out runs everything, in order', 'signedIn', 'signedOut', all],
    ['an expired session keeps the player and the recent searches', 'signedIn', 'expired', leavingSignedInResets],
    ['a start that finds no session stops the player only', 'loading', 'signedOut', signedOutResets],
    ['signing in resets nothing', 'signedOut', 'signedIn', []],
    ['leaving the expired screen by signing out', 'expired', 'signedOut', signedOutResets],
  ])('%s', (_name, from, to, expected) => {
    const { log, resets } = recording(all);
    runAccountResets(from, to, resets);
    expect(log).toEqual(expected);
  });

  it('runs the rest when one reset throws', () => {
    const { log, resets } = recording(all);
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    resets.closeShorts = () => {
      throw new Error('boom');
    };
    runAccountResets('signedIn', 'signedOut', resets);
    expect(log).toEqual(all.filter((n) => n !== 'closeShorts'));
    expect(error).toHaveBeenCalledWith('account reset closeShorts failed', expect.any(Error));
    error.mockRestore();
  });

  it('follows the auth store and uses the resets registered by then', () => {
    const auth = createStore<{ status: AuthStatus }>(() => ({ status: 'signedIn' }));
    const log: string[] = [];
    const stop = subscribeAccountResets(auth, () => ({ ...Object.fromEntries(all.map((n) => [n, () => void log.push(n)])) }));
    auth.setState({ status: 'signedIn' });
    expect(log).toEqual([]);
    auth.setState({ status: 'signedOut' });
    expect(log).toEqual(all);
    stop();
  });

  it('the shell’s own resets raise the generation, drop the cache and toasts, and go home', async () => {
    const removeStop = registerAccountReset('stopPlayer', vi.fn());
    appQueryClient.setQueryData(['home', 'x'], 1);
    showToast('پیام');
    await appRouter.navigate('/library');
    const before = accountGeneration.current();

    runAccountResets('signedIn', 'signedOut', currentAccountResets());
    await Promise.resolve();

    expect(accountGeneration.current()).toBe(before + 1);
    expect(appQueryClient.getQueryData(['home', 'x'])).toBeUndefined();
    expect(useToastStore.getState().toasts).toEqual([]);
    expect(appRouter.state.location.pathname).toBe('/');
    expect(appRouter.state.historyAction).toBe('REPLACE');
    expect(currentAccountResets().stopPlayer).toBeDefined();
    removeStop();
    expect(currentAccountResets().stopPlayer).toBeUndefined();
  });
});

describe('work before leaving the account', () => {
  afterEach(() => vi.useRealTimers());

  it('waits for every hook, ignores failures and gives up on a hook that hangs', async () => {
    vi.useFakeTimers();
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const done: string[] = [];
    const offs = [
      accountLeave.register(async () => {
        await new Promise((r) => setTimeout(r, 200));
        done.push('report');
      }),
      accountLeave.register(() => {
        throw new Error('no');
      }),
      accountLeave.register(() => new Promise(() => undefined)),
    ];
    let settled = false;
    const run = accountLeave.run(1000).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(200);
    expect(done).toEqual(['report']);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(800);
    await run;
    expect(settled).toBe(true);
    expect(error).toHaveBeenCalledOnce();
    offs.forEach((off) => off());
    error.mockRestore();
  });
});
