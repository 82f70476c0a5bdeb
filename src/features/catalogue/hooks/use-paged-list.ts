import { useInfiniteQuery, type QueryKey } from '@tanstack/react-query';
import { useCallback, useMemo } from 'react';
import { useConnectivity } from '../../../api/connectivity';
import type { Paged } from '../../../api/records';
import { loadState } from '../../../components/states';
import type { ListStatus } from '../components/virtual-list';

export interface PagedListOptions {
  enabled?: boolean;
  staleTime?: number;
}

export interface PagedList<T> {
  /** Every loaded page's `data`, in order. */
  items: T[];
  firstPage: Paged<T> | undefined;
  status: ListStatus;
  /** With status "error": whether the app is offline (else the load failed). */
  offline: boolean;
  loadMoreFailed: boolean;
  hasMore: boolean;
  loadingMore: boolean;
  loadMore: () => void;
  onRetry: () => void;
  refetch: () => void;
  /** The number of pages loaded. */
  lastPage: number;
}

/**
 * A list read page by page from 1: the next page is the count of loaded pages + 1 while the
 * last one says `has_next_page`. Its fields go to `VirtualList` as they are. Loading more is
 * never retried by itself; `loadMore` after a failure tries that page again.
 */
export function usePagedList<T>(
  queryKey: QueryKey,
  fetchPage: (page: number, signal: AbortSignal) => Promise<Paged<T>>,
  { enabled = true, staleTime }: PagedListOptions = {},
): PagedList<T> {
  const online = useConnectivity((s) => s.online);
  const query = useInfiniteQuery({
    queryKey,
    queryFn: ({ pageParam, signal }) => fetchPage(pageParam, signal),
    initialPageParam: 1,
    getNextPageParam: (last: Paged<T>, pages: Paged<T>[]) => (last?.has_next_page === true ? pages.length + 1 : undefined),
    enabled,
    staleTime,
  });
  const pages = query.data?.pages;
  const items = useMemo(() => (pages ?? []).flatMap((p) => (Array.isArray(p?.data) ? p.data : [])), [pages]);
  const state = loadState({ data: query.data, fetchStatus: query.fetchStatus, status: query.status }, online);
  const { hasNextPage, isFetchingNextPage, fetchNextPage, refetch } = query;
  const loadMore = useCallback(() => {
    if (hasNextPage && !isFetchingNextPage) void fetchNextPage();
  }, [hasNextPage, isFetchingNextPage, fetchNextPage]);
  const again = useCallback(() => void refetch(), [refetch]);
  return {
    items,
    firstPage: pages?.[0],
    status: state === 'offline' || state === 'error' ? 'error' : query.data !== undefined ? 'success' : 'pending',
    offline: state === 'offline',
    loadMoreFailed: query.isFetchNextPageError,
    hasMore: hasNextPage,
    loadingMore: isFetchingNextPage,
    loadMore,
    onRetry: again,
    refetch: again,
    lastPage: pages?.length ?? 0,
  };
}
