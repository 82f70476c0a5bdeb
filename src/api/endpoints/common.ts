import type { GetOptions } from '../client';

/** Options every reading operation takes: the query cache's cancellation signal. */
export interface CallOptions {
  signal?: AbortSignal;
}

export const getOptions = (options: CallOptions | undefined): GetOptions => (options?.signal ? { signal: options.signal } : {});

/** Operations whose answer the page does not read resolve with nothing. */
export const nothing = (): void => undefined;
