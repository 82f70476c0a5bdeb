import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearToasts, dismissToast, replaceToast, showToast, useToastStore } from './toast';

const texts = () => useToastStore.getState().toasts.map((t) => t.text);

describe('toast service', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    clearToasts();
    vi.useRealTimers();
  });

  it('gives new toasts rising ids and dismisses them after their life', () => {
    const a = showToast('یک');
    const b = showToast('دو', { ms: 1000 });
    expect(b).toBe(a + 1);
    vi.advanceTimersByTime(1000);
    expect(texts()).toEqual(['یک']);
    vi.advanceTimersByTime(3000);
    expect(texts()).toEqual([]);
  });

  it('reuses a shown toast for the same text and restarts its timer', () => {
    const a = showToast('یک');
    showToast('دو');
    vi.advanceTimersByTime(3000);
    expect(showToast('یک')).toBe(a);
    expect(texts()).toEqual(['یک', 'دو']);
    vi.advanceTimersByTime(3000);
    expect(texts()).toEqual(['یک']);
    vi.advanceTimersByTime(1000);
    expect(texts()).toEqual([]);
  });

  it('keeps at most three, dropping the oldest and its timer', () => {
    ['1', '2', '3', '4'].forEach((t) => showToast(t));
    expect(texts()).toEqual(['2', '3', '4']);
    const again = showToast('1');
    expect(texts()).toEqual(['3', '4', '1']);
    expect(again).toBeGreaterThan(4);
  });

  it('replaces a progress toast with its outcome', () => {
    const progress = showToast('در حال افزودن…');
    replaceToast(progress, 'افزوده شد');
    expect(texts()).toEqual(['افزوده شد']);
    // Gone and nothing shown: the outcome still appears.
    clearToasts();
    replaceToast(progress, 'انجام شد');
    expect(texts()).toEqual(['انجام شد']);
    // Gone while others are shown: nothing.
    const other = showToast('دیگری');
    dismissToast(other + 100);
    replaceToast(progress, 'نه');
    expect(texts()).toEqual(['انجام شد', 'دیگری']);
  });

  it('keeps a toast replaced by its own text', () => {
    const id = showToast('یکسان');
    replaceToast(id, 'یکسان');
    expect(texts()).toEqual(['یکسان']);
  });

  it('keeps the action with the record', () => {
    const run = vi.fn();
    showToast('لغو شد', { action: { label: 'برگرداندن', run } });
    expect(useToastStore.getState().toasts[0]!.action?.label).toBe('برگرداندن');
  });
});
