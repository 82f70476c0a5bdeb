import { InfiniteQueryObserver } from '@tanstack/react-query';
import { describe, expect, it, vi } from 'vitest';
import { ApiError, NetworkError, UpdateRequiredError, ValidationError } from '../platform/errors';
import { announcesQueryError, createAppQueryClient } from './query-cache';

const withData = { meta: undefined, state: { data: [1], fetchMeta: null } };
const server = new ApiError({ status: 500 });

describe('which failed fetches are announced', () => {
  it.each([
    ['a failed background refresh of shown data', server, withData, true],
    ['nothing shown yet: the screen says it', server, { ...withData, state: { data: undefined, fetchMeta: null } }, false],
    ['a quiet query', server, { ...withData, meta: { quiet: true } }, false],
    ['a further page of a list', server, { ...withData, state: { data: [1], fetchMeta: { fetchMore: { direction: 'forward' } } } }, false],
    ['a 401, handled by the sign-in flow', new ApiError({ status: 401 }), withData, false],
    ['a validation error', new ValidationError({ body: {} }), withData, false],
    ['an update that is required', new UpdateRequiredError({}), withData, false],
    ['no connection: the connectivity watcher says it once', new NetworkError(), withData, false],
    ['a failure of the page itself', new TypeError('x'), withData, false],
  ])('%s', (_name, error, query, expected) => {
    expect(announcesQueryError(error, query as never)).toBe(expected);
  });
});

describe('the page’s query cache', () => {
  it('has the defaults and shows one toast for a failed refresh of cached data', async () => {
    const notify = vi.fn();
    const client = createAppQueryClient(notify);
    expect(client.getDefaultOptions().queries).toMatchObject({ staleTime: 60_000, gcTime: 600_000, retry: 1, refetchOnWindowFocus: false });

    await client.fetchQuery({ queryKey: ['a'], queryFn: async () => 'cached' });
    await client.fetchQuery({ queryKey: ['a'], queryFn: () => Promise.reject(new ApiError({ status: 500 })), retry: false, staleTime: 0 }).catch(() => undefined);
    expect(notify).toHaveBeenCalledExactlyOnceWith('مشکلی پیش آمد؛ کمی بعد دوباره تلاش کنید');

    await client.fetchQuery({ queryKey: ['b'], queryFn: () => Promise.reject(new ApiError({ status: 500 })), retry: false }).catch(() => undefined);
    expect(notify).toHaveBeenCalledOnce();
  });

  it('stays quiet when a further page of a cached list fails', async () => {
    const notify = vi.fn();
    const client = createAppQueryClient(notify);
    let fail = false;
    const observer = new InfiniteQueryObserver(client, {
      queryKey: ['list'],
      queryFn: async ({ pageParam }) => {
        if (fail) throw new ApiError({ status: 500 });
        return pageParam;
      },
      initialPageParam: 1,
      getNextPageParam: (last: number) => last + 1,
      retry: false,
    });
    const off = observer.subscribe(() => undefined);
    await vi.waitFor(() => expect(observer.getCurrentResult().data?.pages).toEqual([1]));
    fail = true;
    await observer.fetchNextPage();
    expect(observer.getCurrentResult().isFetchNextPageError).toBe(true);
    expect(notify).not.toHaveBeenCalled();
    off();
  });
});
