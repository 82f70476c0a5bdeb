// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Notice } from '../../api/records';
import { accountGeneration } from '../../api/account-generation';
import { NoticeToaster, type NoticeToast } from './notice-toaster';
import { startUnreadWatcher } from './unread-watcher';
import { useUnreadStore, unreadBadgeText } from './unread-count';
import type { NotificationsApi } from './notifications-api';

const notice = (id: number, extra: Partial<Notice> = {}): Notice => ({ id, title: `t${id}`, body: `b${id}`, read: false, ...extra });

function rig(options: { focused?: boolean } = {}) {
  let unread: Notice[] = [];
  let fail = false;
  let focused = options.focused ?? false;
  let current = true;
  const shown: NoticeToast[] = [];
  const toaster = new NoticeToaster({
    fetchUnread: async () => {
      if (fail) throw new Error('offline');
      return unread;
    },
    hasFocus: () => focused,
    show: async (t) => {
      shown.push(t);
      throw new Error('no notification service');
    },
    isCurrent: () => current,
    pathOf: (n) => `/track/${n.id}`,
  });
  return {
    toaster,
    shown,
    set unread(list: Notice[]) {
      unread = list;
    },
    set fail(v: boolean) {
      fail = v;
    },
    set focused(v: boolean) {
      focused = v;
    },
    set current(v: boolean) {
      current = v;
    },
  };
}

describe('new-notice toasts', () => {
  it('never toasts what was there at sign-in, then toasts each new notice', async () => {
    const r = rig();
    r.unread = [notice(1), notice(2)];
    await r.toaster.onCount(2);
    expect(r.shown).toEqual([]);
    r.unread = [notice(3, { body: null }), notice(1), notice(2)];
    await r.toaster.onCount(3);
    expect(r.shown).toEqual([{ title: 't3', body: '', path: '/track/3' }]);
  });

  it('raises nothing for a count that falls and rises to the same value, and one summary for five new', async () => {
    const r = rig();
    r.unread = [notice(1), notice(2)];
    await r.toaster.onCount(2);
    await r.toaster.onCount(1);
    r.unread = [notice(1), notice(2)];
    await r.toaster.onCount(2);
    expect(r.shown).toEqual([]);
    r.unread = [1, 2, 3, 4, 5, 6, 7].map((id) => notice(id));
    await r.toaster.onCount(7);
    expect(r.shown).toEqual([{ title: 'rizav uvaro', body: '۵ اعلان جدید', path: '/notifications' }]);
  });

  it('only remembers, without toasting, while the window has the focus', async () => {
    const r = rig({ focused: true });
    await r.toaster.onCount(0);
    r.unread = [notice(1)];
    await r.toaster.onCount(1);
    r.focused = false;
    r.unread = [notice(1), notice(2)];
    await r.toaster.onCount(2);
    expect(r.shown.map((t) => t.title)).toEqual(['t2']);
  });

  it('treats the next count as the first after the first fetch failed', async () => {
    const r = rig();
    r.fail = true;
    await r.toaster.onCount(1);
    r.fail = false;
    r.unread = [notice(1), notice(2)];
    await r.toaster.onCount(2);
    expect(r.shown).toEqual([]);
  });

  it('raises nothing for an answer that arrives after its account left', async () => {
    const r = rig();
    await r.toaster.onCount(0);
    r.unread = [notice(9)];
    const pending = r.toaster.onCount(1);
    r.current = false;
    await pending;
    expect(r.shown).toEqual([]);
  });
});

describe('the unread watcher', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    useUnreadStore.setState({ count: 0 });
  });

  function api(counts: Array<number | undefined | Error>) {
    let i = 0;
    const asked = { count: 0 };
    const endpoints = {
      unreadCount: async () => {
        asked.count += 1;
        const c = counts[Math.min(i++, counts.length - 1)];
        if (c instanceof Error) throw c;
        return c;
      },
      notices: async () => ({ data: [], has_next_page: false }),
    } as unknown as NotificationsApi;
    return { endpoints, asked };
  }

  it('asks at once, every minute and on focus, and keeps the last count through failures', async () => {
    const { endpoints, asked } = api([4, new Error('offline'), undefined, 6]);
    const onCount = vi.fn(async () => undefined);
    const stop = startUnreadWatcher({ api: endpoints, toaster: { onCount } });
    await vi.advanceTimersByTimeAsync(0);
    expect(useUnreadStore.getState().count).toBe(4);
    await vi.advanceTimersByTimeAsync(60_000);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(useUnreadStore.getState().count).toBe(4);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(useUnreadStore.getState().count).toBe(6);
    expect(onCount.mock.calls).toEqual([[4], [6]]);
    stop();
    await vi.advanceTimersByTimeAsync(120_000);
    window.dispatchEvent(new Event('focus'));
    expect(asked.count).toBe(4);
  });

  it('drops a count that arrives after the account left', async () => {
    let release!: (n: number) => void;
    const endpoints = { unreadCount: () => new Promise<number>((r) => (release = r)) } as unknown as NotificationsApi;
    const stop = startUnreadWatcher({ api: endpoints, toaster: { onCount: async () => undefined } });
    accountGeneration.raise();
    release(9);
    await vi.advanceTimersByTimeAsync(0);
    expect(useUnreadStore.getState().count).toBe(0);
    stop();
  });
});

describe('the badge', () => {
  it.each([
    [0, null],
    [-3, null],
    [1, '۱'],
    [99, '۹۹'],
    [100, '۹۹+'],
  ])('%i → %s', (count, text) => {
    expect(unreadBadgeText(count)).toBe(text);
  });
});
