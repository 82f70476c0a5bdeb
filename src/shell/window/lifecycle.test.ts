import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PlayerStatus } from '../../features/player/queue';
import { fakePlayer, track, type FakePlayer } from '../../features/player/port/testing';
import {
  createQuitSequence,
  handleCloseRequest,
  keepTrayPlayFlag,
  REPORT_LIMIT_MS,
  runTrayAction,
  shouldHideOnClose,
  type LifecycleWindow,
} from './lifecycle';

/** A player and window whose steps land in one log, in the order they ran. */
function rig(options: { report?: 'hang' | 'fail'; persistMs?: number; failWindow?: boolean } = {}) {
  const log: string[] = [];
  const player: FakePlayer = fakePlayer({ track: track('1') }, 'playing');
  player.pause = () => void log.push('pause');
  player.reportNow = () => {
    log.push('report');
    if (options.report === 'hang') return new Promise<void>(() => undefined);
    if (options.report === 'fail') return Promise.reject(new Error('report'));
    return Promise.resolve();
  };
  player.persistNow = () => {
    log.push('persist');
    return new Promise<void>((resolve) =>
      setTimeout(() => {
        log.push('persisted');
        resolve();
      }, options.persistMs ?? 0),
    );
  };
  const op = (name: string) => () => {
    log.push(name);
    return options.failWindow ? Promise.reject('window gone') : Promise.resolve();
  };
  const window: LifecycleWindow = { hide: op('hide'), destroy: op('destroy') };
  const closeMiniWindow = (o: { quitting: true }) => void log.push(`mini quitting=${o.quitting}`);
  const quit = createQuitSequence({ player, window, closeMiniWindow });
  return { log, player, window, quit };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('closing the window', () => {
  it.each<[unknown, PlayerStatus, boolean]>([
    [null, 'playing', true],
    [null, 'loading', true],
    [null, 'reconnecting', true],
    [null, 'paused', false],
    [null, 'idle', false],
    [false, 'playing', false],
    [true, 'paused', true],
    [true, 'idle', true],
    // A stored record is not validated: anything but true or false follows the player.
    ['yes', 'paused', false],
    [undefined, 'playing', true],
  ])('closeToTray %j while %s hides: %s', (setting, status, hide) => {
    expect(shouldHideOnClose(setting, status)).toBe(hide);
  });

  it('hides to the tray without quitting, or quits and then destroys', async () => {
    const hiding = rig();
    const marked = vi.fn();
    await handleCloseRequest({ ...hiding, closeToTray: () => null, hiddenByApp: marked });
    expect(hiding.log).toEqual(['hide']);
    expect(marked).toHaveBeenCalledOnce();

    const quitting = rig();
    quitting.player.set({ status: 'paused' });
    const done = handleCloseRequest({ ...quitting, closeToTray: () => null, hiddenByApp: marked });
    await vi.runAllTimersAsync();
    await done;
    expect(quitting.log.at(-1)).toBe('destroy');
    expect(quitting.log.indexOf('persisted')).toBeLessThan(quitting.log.indexOf('destroy'));
  });
});

describe('quit sequence', () => {
  it('pauses, starts the report, hides, closes the mini window, then waits for the save', async () => {
    const { log, quit } = rig({ persistMs: 300 });
    let finished = false;
    void quit().then(() => (finished = true));
    await vi.advanceTimersByTimeAsync(299);
    expect(log).toEqual(['pause', 'report', 'hide', 'mini quitting=true', 'persist']);
    expect(finished).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(finished).toBe(true);
  });

  it('gives up on a hanging report after 1000 ms, and goes on past failing steps', async () => {
    const hanging = rig({ report: 'hang' });
    let finished = false;
    void hanging.quit().then(() => (finished = true));
    await vi.advanceTimersByTimeAsync(REPORT_LIMIT_MS - 1);
    expect(finished).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(finished).toBe(true);

    const failing = rig({ report: 'fail', failWindow: true });
    failing.player.pause = () => {
      failing.log.push('pause');
      throw new Error('no element');
    };
    const run = failing.quit();
    await vi.runAllTimersAsync();
    await expect(run).resolves.toBeUndefined();
    expect(failing.log).toContain('persisted');
  });

  it('is one run for every caller, during and after it', async () => {
    const { log, quit } = rig({ persistMs: 50 });
    const first = quit();
    const second = quit();
    expect(second).toBe(first);
    await vi.runAllTimersAsync();
    expect(quit()).toBe(first);
    expect(log.filter((step) => step === 'pause')).toHaveLength(1);
  });
});

describe('tray and taskbar actions', () => {
  it.each<[unknown, PlayerStatus, string[]]>([
    ['toggle', 'playing', ['pause']],
    ['toggle', 'reconnecting', ['pause']],
    ['toggle', 'paused', ['toggle']],
    ['next', 'playing', ['next']],
    ['previous', 'paused', ['previous']],
    ['show', 'playing', []],
    ['TOGGLE', 'playing', []],
    [{ action: 'next' }, 'playing', []],
    [null, 'playing', []],
  ])('%j while %s runs %j', async (action, status, calls) => {
    const { window, quit } = rig();
    const player = fakePlayer({ track: track('1') }, status);
    await runTrayAction({ player, window, quit }, action);
    expect(player.calls).toEqual(calls);
  });

  it('quit runs the sequence and then destroys the window', async () => {
    const { log, player, window, quit } = rig();
    const done = runTrayAction({ player, window, quit }, 'quit');
    await vi.runAllTimersAsync();
    await done;
    expect(log).toEqual(['pause', 'report', 'hide', 'mini quitting=true', 'persist', 'persisted', 'destroy']);
  });
});

describe('tray play flag', () => {
  it('sends the first value, then once per change of being active', () => {
    const player = fakePlayer();
    const sent: boolean[] = [];
    keepTrayPlayFlag(player, async (playing) => void sent.push(playing));
    for (const status of ['loading', 'playing', 'reconnecting', 'paused', 'idle', 'loading'] as const) player.set({ status });
    expect(sent).toEqual([false, true, false, true]);
  });

  it('ignores a failing command', () => {
    const player = fakePlayer();
    expect(() => keepTrayPlayFlag(player, () => Promise.reject('tray gone'))).not.toThrow();
  });
});
