import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EventQueue, type QueuedEvent } from './event-queue';

interface Rig {
  queue: EventQueue;
  batches: QueuedEvent[][];
  /** Settles the oldest pending send. */
  answer(ok?: boolean): Promise<void>;
  pending(): number;
  setEnabled(on: boolean): void;
}

/** A queue whose sends wait until the test answers them (or answer at once with `auto`). */
function rig(auto?: 'ok' | 'fail'): Rig {
  const batches: QueuedEvent[][] = [];
  const waiting: Array<{ resolve(): void; reject(e: Error): void }> = [];
  let enabled = true;
  const queue = new EventQueue({
    sessionId: 1700000000,
    enabled: () => enabled,
    send: (batch) => {
      batches.push(batch);
      if (auto === 'ok') return Promise.resolve();
      if (auto === 'fail') return Promise.reject(new Error('down'));
      return new Promise<void>((resolve, reject) => waiting.push({ resolve, reject }));
    },
  });
  return {
    queue,
    batches,
    async answer(ok = true) {
      const next = waiting.shift()!;
      if (ok) next.resolve();
      else next.reject(new Error('down'));
      await vi.advanceTimersByTimeAsync(0);
    },
    pending: () => waiting.length,
    setEnabled: (on) => {
      enabled = on;
    },
  };
}

const record = (q: EventQueue, n: number, from = 1) => {
  for (let i = from; i < from + n; i++) q.track('e', { n: i });
};
const numbers = (batch: QueuedEvent[]) => batch.map((e) => e.params.n);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-01-01T00:00:00Z'));
});
afterEach(() => vi.useRealTimers());

describe('batching', () => {
  it('sends 25 at once on the 25th event and the 5 that came during the flush in the same run', async () => {
    const r = rig();
    record(r.queue, 30);
    expect(r.batches.map(numbers)).toEqual([Array.from({ length: 25 }, (_, i) => i + 1)]);
    await r.answer();
    expect(r.batches.map((b) => b.length)).toEqual([25, 5]);
    await r.answer();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(r.batches).toHaveLength(2);
  });

  it('sends events that came after a finished flush 2 s after the first of them', async () => {
    const r = rig('ok');
    record(r.queue, 25);
    await vi.advanceTimersByTimeAsync(0);
    record(r.queue, 3, 26);
    await vi.advanceTimersByTimeAsync(1_000);
    record(r.queue, 2, 29);
    await vi.advanceTimersByTimeAsync(999);
    expect(r.batches).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.batches.map(numbers)[1]).toEqual([26, 27, 28, 29, 30]);
  });

  it('keeps only the newest 100 events while a flush waits on the collector', async () => {
    const r = rig();
    record(r.queue, 25);
    record(r.queue, 150, 26);
    expect(r.queue.size).toBe(100);
    await r.answer();
    await r.answer();
    await r.answer();
    await r.answer();
    await r.answer();
    expect(r.batches.slice(1).flatMap(numbers)).toEqual(Array.from({ length: 100 }, (_, i) => i + 76));
  });

  it('cleans the parameters and adds the session’s two', async () => {
    const r = rig('ok');
    r.queue.track('search', { search_term: 'ن'.repeat(150), empty: '', missing: undefined, none: null, count: 0, flag: false, bad: Number.NaN });
    await r.queue.flush();
    expect(r.batches[0]).toEqual([
      { name: 'search', params: { search_term: 'ن'.repeat(100), count: 0, flag: false, session_id: 1700000000, engagement_time_msec: 100 } },
    ]);
  });

  it('cuts texts by characters, never inside a surrogate pair', async () => {
    const r = rig('ok');
    r.queue.track('e', { t: `${'a'.repeat(99)}😀😀` });
    await r.queue.flush();
    expect(r.batches[0]![0]!.params.t).toBe(`${'a'.repeat(99)}😀`);
  });
});

describe('failures and the setting', () => {
  it('drops the failed batch and everything behind it, then pauses 5, 10, 20, 40 and 60 minutes', async () => {
    const r = rig('fail');
    const pauses: number[] = [];
    for (let round = 0; round < 6; round++) {
      record(r.queue, 30);
      await vi.advanceTimersByTimeAsync(0);
      expect(r.queue.size).toBe(0);
      const sent = r.batches.length;
      // Events during the pause are dropped without a request.
      let waited = 0;
      while (true) {
        r.queue.track('e', { during: round });
        if (r.queue.size > 0) break;
        await vi.advanceTimersByTimeAsync(60_000);
        waited += 60_000;
      }
      expect(r.batches.length).toBe(sent);
      pauses.push(waited);
      await r.queue.flush();
    }
    expect(pauses).toEqual([300_000, 600_000, 1_200_000, 2_400_000, 3_600_000, 3_600_000]);
  });

  it('returns to the first pause after one success', async () => {
    let fail = true;
    const sends: number[] = [];
    const queue = new EventQueue({
      sessionId: 1,
      enabled: () => true,
      send: async () => {
        sends.push(Date.now());
        if (fail) throw new Error('down');
      },
    });
    queue.track('a');
    await queue.flush();
    await vi.advanceTimersByTimeAsync(300_000);
    fail = false;
    queue.track('b');
    await queue.flush();
    fail = true;
    queue.track('c');
    await queue.flush();
    await vi.advanceTimersByTimeAsync(299_999);
    queue.track('d');
    expect(queue.size).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    queue.track('e');
    expect(queue.size).toBe(1);
    expect(sends).toHaveLength(3);
  });

  it('discards what is queued at the next flush once reporting is off, and queues nothing new', async () => {
    const r = rig('ok');
    record(r.queue, 5);
    r.setEnabled(false);
    record(r.queue, 5, 6);
    expect(r.queue.size).toBe(5);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(r.queue.size).toBe(0);
    expect(r.batches).toEqual([]);
  });

  it('never throws at the caller', () => {
    const queue = new EventQueue({
      sessionId: 1,
      enabled: () => {
        throw new Error('settings unreadable');
      },
      send: async () => undefined,
    });
    expect(() => queue.track('e')).not.toThrow();
  });
});
