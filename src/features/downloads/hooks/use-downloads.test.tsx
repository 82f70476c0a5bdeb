// @vitest-environment happy-dom
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, expect, it } from 'vitest';
import { createDownloadsStore } from '../downloads.store';
import { DownloadsContext } from '../instance';
import { FakeOfflineBridge, FakeService, summary, testPorts } from '../testing/fake-offline';
import { useOfflineTracks } from './use-downloads';

afterEach(cleanup);

it('asks for the stored tracks only while stored, and again when the counts change', async () => {
  const bridge = new FakeOfflineBridge();
  const store = createDownloadsStore(testPorts(bridge, new FakeService()));
  bridge.account('a', { playlists: [summary('p1', { total: 3, completed: 1 })] });
  await store.openAccountStore('a');
  bridge.calls.length = 0;
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <DownloadsContext value={store}>{children}</DownloadsContext>
    </QueryClientProvider>
  );

  const other = renderHook(() => useOfflineTracks('p2'), { wrapper });
  const { result } = renderHook(() => useOfflineTracks('p1'), { wrapper });
  await waitFor(() => expect(result.current.isSuccess).toBe(true));
  expect(bridge.argsOf('offline_tracks')).toEqual([{ id: 'p1' }]);
  expect(other.result.current.fetchStatus).toBe('idle');

  act(() => bridge.emit('offline://state', { kind: 'state', playlist: 'p1', status: 'downloading', total: 3, completed: 2, failed: 0 }));
  await waitFor(() => expect(bridge.argsOf('offline_tracks')).toHaveLength(2));
  // A status change with the same counts asks nothing.
  act(() => bridge.emit('offline://state', { kind: 'state', playlist: 'p1', status: 'paused', total: 3, completed: 2, failed: 0 }));
  await act(async () => undefined);
  expect(bridge.argsOf('offline_tracks')).toHaveLength(2);
});
