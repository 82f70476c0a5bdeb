// The notices list ("/notifications"): filters, the paged list, marking read as rows are seen
// or opened, and opening a notice's place.
import { useInfiniteQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { accountGeneration } from '../../api/account-generation';
import { useConnectivity } from '../../api/connectivity';
import type { NoticeFilter } from '../../api/endpoints';
import type { Id } from '../../api/ids';
import type { Notice } from '../../api/records';
import { openUrl } from '../../platform/bridge/plugins';
import { offlineText } from '../../platform/text';
import { showToast } from '../../platform/toast';
import { ListState, loadState, LoadingStatus, NotificationRowSkeleton } from '../../components';
import { Icon } from '../../ui';
import { NoticeRow } from './notice-row';
import { noticeTarget } from './notice-target';
import { noticesQuery, uniqueNotices } from './notices-query';
import { useNotificationsApi } from './notifications-api';
import { ReadBatcher } from './read-batcher';
import { SeenWatcher } from './seen-watcher';
import { setUnreadCount } from './unread-count';
import './notifications.css';

export const openLinkFailedText = 'لینک باز نشد؛ دوباره تلاش کنید';

const chips: ReadonlyArray<{ filter: Exclude<NoticeFilter, 'all'>; label: string }> = [
  { filter: 'unread', label: 'خواندهنشده' },
  { filter: 'read', label: 'خواندهشده' },
];

export interface NotificationsScreenProps {
  /** Opens an outside address; the shell's opener unless a fixture hands in another. */
  openExternal?: (url: string) => Promise<unknown>;
}

function Skeletons({ count }: { count: number }) {
  return (
    <div className="skeleton-list is-skeleton" aria-hidden="true">
      {Array.from({ length: count }, (_, i) => (
        <NotificationRowSkeleton key={i} index={i} />
      ))}
    </div>
  );
}

export function NotificationsScreen({ openExternal = openUrl }: NotificationsScreenProps) {
  const api = useNotificationsApi();
  const navigate = useNavigate();
  const online = useConnectivity((s) => s.online);
  const [filter, setFilter] = useState<NoticeFilter>('all');
  const query = useInfiniteQuery(noticesQuery(api, filter));
  const [readHere, setReadHere] = useState<ReadonlySet<string>>(() => new Set());
  const [now, setNow] = useState(() => Date.now());

  const markLocally = useCallback((ids: Id[], read: boolean) => {
    setReadHere((current) => {
      const next = new Set(current);
      for (const id of ids) {
        if (read) next.add(String(id));
        else next.delete(String(id));
      }
      return next;
    });
  }, []);

  const [batcher] = useState(() => {
    const generation = accountGeneration.current();
    return new ReadBatcher({
      markRead: (ids) => api.markRead(ids),
      onCount: setUnreadCount,
      onFailed: (ids) => markLocally(ids, false),
      isCurrent: () => accountGeneration.isCurrent(generation),
    });
  });
  useEffect(() => () => batcher.dispose(), [batcher]);

  const [watcher, setWatcher] = useState<SeenWatcher | null>(null);
  useEffect(() => {
    const w = new SeenWatcher({
      onSeen: (id) => {
        markLocally([id], true);
        batcher.mark(id);
      },
    });
    setWatcher(w);
    return () => w.dispose();
  }, [batcher, markLocally]);

  // Relative times move on while the list stays open.
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 60_000);
    return () => clearInterval(timer);
  }, []);

  const open = useCallback(
    (notice: Notice) => {
      if (notice.read !== true && !readHere.has(String(notice.id))) {
        markLocally([notice.id], true);
        batcher.markNow(notice.id);
      }
      const target = noticeTarget(notice);
      if (target?.kind === 'route') void navigate(target.path);
      else if (target?.kind === 'external') openExternal(target.url).catch(() => showToast(openLinkFailedText));
    },
    [batcher, markLocally, navigate, openExternal, readHere],
  );

  const { hasNextPage, isFetchingNextPage, fetchNextPage } = query;
  const sentinel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = sentinel.current;
    if (!element || !hasNextPage || typeof IntersectionObserver !== 'function') return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting) && !isFetchingNextPage) void fetchNextPage();
      },
      { rootMargin: '400px 0px' },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [hasNextPage, isFetchingNextPage, fetchNextPage, query.data]);

  const notices = uniqueNotices(query.data?.pages);
  const choose = (next: NoticeFilter) => setFilter((current) => (current === next ? 'all' : next));

  const state = loadState(query, online);
  let content;
  if (state === 'error' || state === 'offline') {
    content = <ListState kind="error" title={state === 'offline' ? offlineText : 'اعلانها بارگذاری نشد'} onRetry={() => void query.refetch()} />;
  } else if (state === 'loading') {
    content = (
      <>
        <LoadingStatus />
        <Skeletons count={6} />
      </>
    );
  } else if (notices.length === 0) {
    content = <ListState kind="empty" title="اعلانی ندارید" subtitle="با افزودن هنرمندان به علاقهمندیها، از انتشار آهنگها و آلبومهای جدیدشان باخبر میشوید." />;
  } else {
    content = (
      <div className="notif-list">
        {notices.map((notice) => (
          <NoticeRow key={String(notice.id)} notice={notice} readHere={readHere.has(String(notice.id))} watcher={watcher} onOpen={open} now={now} />
        ))}
        {hasNextPage && <div ref={sentinel} className="notif-sentinel" />}
        {isFetchingNextPage && <Skeletons count={2} />}
      </div>
    );
  }

  return (
    <section className="notif-screen">
      <h1 className="notif-title">اعلانها</h1>
      <div className="chips notif-chips">
        {filter !== 'all' && (
          <button type="button" className="chip notif-clear" aria-label="حذف فیلتر" onClick={() => setFilter('all')}>
            <Icon name="close" size={14} />
          </button>
        )}
        {chips.map((c) => (
          <button key={c.filter} type="button" className={`chip${filter === c.filter ? ' on' : ''}`} aria-pressed={filter === c.filter} onClick={() => choose(c.filter)}>
            {c.label}
          </button>
        ))}
      </div>
      {content}
    </section>
  );
}
