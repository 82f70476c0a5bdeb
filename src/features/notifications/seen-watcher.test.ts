import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SeenWatcher, type SeenEntry } from './seen-watcher';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function rig(visible = () => true) {
  let callback!: (entries: SeenEntry[]) => void;
  const seen: unknown[] = [];
  const watcher = new SeenWatcher({
    onSeen: (id) => seen.push(id),
    observer: (cb) => {
      callback = cb;
      return { observe: () => undefined, unobserve: () => undefined, disconnect: () => undefined };
    },
    documentVisible: visible,
  });
  const row = {} as Element;
  watcher.watch(row, 7);
  return { watcher, seen, row, ratio: (r: number) => callback([{ target: row, intersectionRatio: r }]) };
}

describe('the seen rule', () => {
  it('marks a row seen after 500 ms at 60 % or more, once', async () => {
    const r = rig();
    r.ratio(0.6);
    await vi.advanceTimersByTimeAsync(499);
    expect(r.seen).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    r.ratio(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.seen).toEqual([7]);
  });

  it('does not mark a row scrolled past in under 500 ms', async () => {
    const r = rig();
    r.ratio(1);
    await vi.advanceTimersByTimeAsync(300);
    r.ratio(0.4);
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.seen).toEqual([]);
  });

  it('restarts the wait on a change that keeps the row visible enough', async () => {
    const r = rig();
    r.ratio(0.8);
    await vi.advanceTimersByTimeAsync(400);
    r.ratio(1);
    await vi.advanceTimersByTimeAsync(400);
    expect(r.seen).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(r.seen).toEqual([7]);
  });

  it('waits for a visible document, and for nothing once the row is no longer watched', async () => {
    const hidden = rig(() => false);
    hidden.ratio(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(hidden.seen).toEqual([]);

    const gone = rig();
    gone.ratio(1);
    gone.watcher.unwatch(gone.row);
    await vi.advanceTimersByTimeAsync(1000);
    expect(gone.seen).toEqual([]);
  });
});
