// The main page's server-state cache. Screens show their own error states; the cache speaks up
// only when a background refresh of data already on screen fails, which no screen would show.
import { QueryCache, QueryClient, type Query } from '@tanstack/react-query';
import { ApiError, UpdateRequiredError, ValidationError } from '../platform/errors';
import { showToast } from '../platform/toast';

/** `meta` of a query whose failures are never announced. */
export interface QueryMeta {
  quiet?: boolean;
}

/** Whether a failed fetch of `query` is announced by a toast. */
export function announcesQueryError(error: unknown, query: Pick<Query<unknown, unknown, unknown>, 'meta' | 'state'>): boolean {
  if ((query.meta as QueryMeta | undefined)?.quiet === true) return false;
  if (!(error instanceof ApiError) || error instanceof ValidationError || error instanceof UpdateRequiredError) return false;
  if (error.status === 401) return false;
  if (query.state.data === undefined) return false;
  // A further page of a paged list reports in the list itself.
  const fetchMore = (query.state.fetchMeta as { fetchMore?: unknown } | null | undefined)?.fetchMore;
  return fetchMore === undefined || fetchMore === null;
}

export function createAppQueryClient(notify: (text: string) => void = (text) => void showToast(text)): QueryClient {
  return new QueryClient({
    queryCache: new QueryCache({
      onError(error, query) {
        if (announcesQueryError(error, query)) notify((error as ApiError).message);
      },
    }),
    defaultOptions: {
      queries: { staleTime: 60_000, gcTime: 600_000, retry: 1, refetchOnWindowFocus: false },
    },
  });
}

/** The page's one query cache, made when the main page's script loads. */
export const appQueryClient: QueryClient = createAppQueryClient();
