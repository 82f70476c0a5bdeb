import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Id } from '../../api/ids';
import { ReadBatcher } from './read-batcher';

function rig(answer: (ids: Id[], n: number) => Promise<number | undefined> = async () => 7, current = () => true) {
  const requests: Id[][] = [];
  const counts: number[] = [];
  const failed: Id[][] = [];
  const batcher = new ReadBatcher({
    markRead: (ids) => {
      requests.push(ids);
      return answer(ids, requests.length);
    },
    onCount: (c) => counts.push(c),
    onFailed: (ids) => failed.push(ids),
    isCurrent: current,
  });
  return { batcher, requests, counts, failed };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('marking read', () => {
  it('sends 250 rows marked within 400 ms as 100, 100 and 50, one request after another', async () => {
    let open = 0;
    let most = 0;
    const r = rig(async () => {
      open += 1;
      most = Math.max(most, open);
      await new Promise((resolve) => setTimeout(resolve, 10));
      open -= 1;
      return 0;
    });
    for (let i = 1; i <= 250; i++) {
      r.batcher.mark(i);
      if (i % 50 === 0) await vi.advanceTimersByTimeAsync(50);
    }
    // 250 ms have passed since the first mark.
    await vi.advanceTimersByTimeAsync(149);
    expect(r.requests).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(100);
    expect(r.requests.map((ids) => ids.length)).toEqual([100, 100, 50]);
    expect(r.requests.flat()).toEqual(Array.from({ length: 250 }, (_, i) => i + 1));
    expect(most).toBe(1);
  });

  it('ignores a row marked twice and sets the count from each answer', async () => {
    const r = rig(async (_ids, n) => 10 - n);
    r.batcher.mark('a');
    r.batcher.mark('a');
    await vi.advanceTimersByTimeAsync(400);
    r.batcher.mark('a');
    r.batcher.mark('b');
    await vi.advanceTimersByTimeAsync(400);
    expect(r.requests).toEqual([['a'], ['b']]);
    expect(r.counts).toEqual([9, 8]);
  });

  it('sends an opened row at once and not again with its batch', async () => {
    const r = rig();
    r.batcher.mark(1);
    r.batcher.mark(2);
    r.batcher.markNow(2);
    expect(r.requests).toEqual([[2]]);
    r.batcher.markNow(2);
    await vi.advanceTimersByTimeAsync(400);
    expect(r.requests).toEqual([[2], [1]]);
    r.batcher.markNow(3);
    r.batcher.mark(3);
    await vi.advanceTimersByTimeAsync(400);
    expect(r.requests).toEqual([[2], [1], [3]]);
  });

  it('hands a failed group back so its rows can be marked again', async () => {
    const r = rig(async (_ids, n) => {
      if (n === 1) throw new Error('offline');
      return undefined;
    });
    r.batcher.mark(1);
    r.batcher.mark(2);
    await vi.advanceTimersByTimeAsync(400);
    expect(r.failed).toEqual([[1, 2]]);
    r.batcher.mark(2);
    await vi.advanceTimersByTimeAsync(400);
    expect(r.requests).toEqual([[1, 2], [2]]);
    expect(r.counts).toEqual([]);
  });

  it('sends what waits when the screen closes, unless the account has left', async () => {
    const r = rig();
    r.batcher.mark(1);
    r.batcher.dispose();
    expect(r.requests).toEqual([[1]]);

    let current = true;
    const left = rig(async () => 3, () => current);
    left.batcher.mark(1);
    current = false;
    left.batcher.dispose();
    await vi.advanceTimersByTimeAsync(1000);
    expect(left.requests).toEqual([]);
  });

  it('keeps the count of a previous account out of the badge', async () => {
    let current = true;
    const r = rig(async () => {
      current = false;
      return 4;
    }, () => current);
    r.batcher.markNow(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(r.counts).toEqual([]);
  });
});
