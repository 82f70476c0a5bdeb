import { QueryClient } from '@tanstack/react-query';

/** The page's server-state cache: fresh for a minute, kept ten after its last use, one retry. */
export const queryClient = new QueryClient({
  defaultOptions: {
    queries: { staleTime: 60_000, gcTime: 600_000, retry: 1, refetchOnWindowFocus: false },
  },
});
