import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RequestGate } from './request-gate';

/** A task that settles when told, recording when it started. */
function task(log: string[], name: string) {
  let settle!: (ok: boolean) => void;
  const done = new Promise<string>((resolve, reject) => {
    settle = (ok) => (ok ? resolve(name) : reject(new Error(name)));
  });
  return {
    run: () => {
      log.push(`${name}@${Date.now()}`);
      return done;
    },
    succeed: () => settle(true),
    fail: () => settle(false),
  };
}

beforeEach(() => vi.useFakeTimers({ now: 0 }));
afterEach(() => vi.useRealTimers());

describe('RequestGate', () => {
  it('lets the others through when the lead settles, or after 5 s at most', async () => {
    const gate = new RequestGate();
    const log: string[] = [];
    const [lead, early, late] = [task(log, 'lead'), task(log, 'early'), task(log, 'late')];
    void gate.run(lead.run);
    void gate.run(early.run);
    await vi.advanceTimersByTimeAsync(2_000);
    void gate.run(late.run);
    await vi.advanceTimersByTimeAsync(2_999);
    expect(log).toEqual(['lead@0']);
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toEqual(['lead@0', 'early@5000']);
    lead.succeed();
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(['lead@0', 'early@5000', 'late@5000']);
  });

  it('leads again only after half an hour without a success', async () => {
    const gate = new RequestGate();
    const log: string[] = [];
    const first = task(log, 'first');
    first.succeed();
    await gate.run(first.run);

    await vi.advanceTimersByTimeAsync(1_799_999);
    const a = task(log, 'a');
    void gate.run(a.run);
    void gate.run(task(log, 'b').run);
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(['first@0', 'a@1799999', 'b@1799999']);
    a.succeed();
    await vi.advanceTimersByTimeAsync(1_800_000);
    void gate.run(task(log, 'c').run);
    void gate.run(task(log, 'd').run);
    await vi.advanceTimersByTimeAsync(0);
    expect(log.slice(3)).toEqual(['c@3599999']);
  });

  it('after a failed lead lets the next request lead in its place', async () => {
    const gate = new RequestGate();
    const log: string[] = [];
    const [lead, next, third] = [task(log, 'lead'), task(log, 'next'), task(log, 'third')];
    const outcome = gate.run(lead.run).catch((err: Error) => err.message);
    void gate.run(next.run);
    void gate.run(third.run);
    lead.fail();
    await vi.advanceTimersByTimeAsync(0);
    expect(await outcome).toBe('lead');
    expect(log).toEqual(['lead@0', 'next@0']);
    next.succeed();
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(['lead@0', 'next@0', 'third@0']);
  });
});
