// The notices list as the query cache keeps it: one paged query per filter, always fetched
// anew when a list screen shows, each page's unread count passed to the badge.
import { infiniteQueryOptions, queryOptions } from '@tanstack/react-query';
import { accountGeneration } from '../../api/account-generation';
import type { NoticeFilter } from '../../api/endpoints';
import type { Notice } from '../../api/records';
import type { NotificationsApi } from './notifications-api';
import { setUnreadCount } from './unread-count';

export const noticeKeys = {
  root: ['notifications'] as const,
  list: (filter: NoticeFilter) => ['notifications', filter] as const,
  prefs: ['notification-prefs'] as const,
};

export function noticesQuery(api: NotificationsApi, filter: NoticeFilter) {
  return infiniteQueryOptions({
    queryKey: noticeKeys.list(filter),
    initialPageParam: 1,
    queryFn: async ({ pageParam, signal }) => {
      const generation = accountGeneration.current();
      const page = await api.notices(pageParam, filter, { signal });
      if (page.unread_count !== undefined && accountGeneration.isCurrent(generation)) setUnreadCount(page.unread_count);
      return page;
    },
    getNextPageParam: (last, _all, lastPage) => (last.has_next_page ? lastPage + 1 : undefined),
    staleTime: 0,
    refetchOnMount: 'always',
  });
}

export function preferencesQuery(api: NotificationsApi) {
  return queryOptions({ queryKey: noticeKeys.prefs, queryFn: ({ signal }) => api.preferences({ signal }) });
}

/** The notices of all pages, each once (the first time it appears). */
export function uniqueNotices(pages: ReadonlyArray<{ data: Notice[] }> | undefined): Notice[] {
  const seen = new Set<string>();
  const out: Notice[] = [];
  for (const page of pages ?? []) {
    for (const notice of page.data) {
      const key = String(notice.id);
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(notice);
    }
  }
  return out;
}
