// One batch to the collector, in the measurement protocol's form: POST to "/mp/collect" with
// the stream's identifiers in the query and the installation's client id in the body.
import type { QueuedEvent } from './event-queue';

export const SEND_TIMEOUT_MS = 8_000;

export interface CollectorConfig {
  /** The collector's address, ending in "/mp/collect". */
  collector: string;
  measurementId: string;
  apiSecret: string;
}

/** The part of the shell's HTTP client for pages that a batch needs. */
export type CollectorFetch = (
  url: string,
  init: { method: string; headers: Record<string, string>; body: string; signal: AbortSignal },
) => Promise<{ status: number; text(): Promise<string> }>;

export interface CollectorOptions {
  config: CollectorConfig;
  fetch: CollectorFetch;
  clientId(): Promise<string>;
  /** The shell's app version, or "unknown"; never rejects. */
  appVersion(): Promise<string>;
  timeoutMs?: number;
}

export function collectorAddress(config: CollectorConfig): string {
  return `${config.collector}?measurement_id=${encodeURIComponent(config.measurementId)}&api_secret=${encodeURIComponent(config.apiSecret)}`;
}

/**
 * A sender for the event queue: resolves once a 2xx answer has been read whole, rejects on
 * any other status, a transport failure, or when the whole exchange takes longer than the
 * time-out (the request is then aborted).
 */
export function collectorSender(options: CollectorOptions): (batch: QueuedEvent[]) => Promise<void> {
  const timeoutMs = options.timeoutMs ?? SEND_TIMEOUT_MS;
  return async (batch) => {
    const [clientId, appVersion] = await Promise.all([options.clientId(), options.appVersion()]);
    const body = JSON.stringify({
      client_id: clientId,
      user_properties: { app_version: { value: appVersion }, platform: { value: 'windows' } },
      events: batch,
    });
    const abort = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timedOut = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        abort.abort();
        reject(new Error('collector timed out'));
      }, timeoutMs);
    });
    const exchange = (async () => {
      const reply = await options.fetch(collectorAddress(options.config), {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body,
        signal: abort.signal,
      });
      await reply.text();
      if (reply.status < 200 || reply.status > 299) throw new Error(`collector answered ${reply.status}`);
    })();
    // A fetch that ignores the abort must not hold the flush past the time-out.
    exchange.catch(() => undefined);
    try {
      await Promise.race([exchange, timedOut]);
    } finally {
      clearTimeout(timer);
    }
  };
}
