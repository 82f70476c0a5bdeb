// The in-memory queue of usage events and its flushing: batches of 25, a flush 2 s after the
// first event of a quiet spell or at once when 25 are waiting, at most 100 kept (the newest).
// A failed batch is never retried: it and everything queued behind it are dropped, and
// recording pauses for a back-off that doubles with each further failure, so a collector that
// is down costs at most the queued events and never grows the queue or delays the page.

export type ParamValue = string | number | boolean | null | undefined;
export type EventParams = Readonly<Record<string, ParamValue>>;

/** An event as sent to the collector. */
export interface QueuedEvent {
  name: string;
  params: Record<string, string | number | boolean>;
}

export const BATCH_SIZE = 25;
export const BATCH_DELAY_MS = 2_000;
export const QUEUE_LIMIT = 100;
export const TEXT_LIMIT = 100;
export const FIRST_BACKOFF_MS = 300_000;
export const MAX_BACKOFF_MS = 3_600_000;
export const ENGAGEMENT_TIME_MS = 100;

export interface EventQueueOptions {
  /** Sends one batch; resolves on a 2xx answer and rejects on anything else. */
  send(batch: QueuedEvent[]): Promise<void>;
  /** Whether reporting is on; asked for every event and every flush. */
  enabled(): boolean;
  /** The page's start in whole seconds since the epoch. */
  sessionId: number;
  now?: () => number;
}

/** The first `limit` characters (code points, so no surrogate pair is split). */
export function cutText(text: string, limit = TEXT_LIMIT): string {
  if (text.length <= limit) return text;
  return Array.from(text).slice(0, limit).join('');
}

/** The caller's parameters without missing and empty values, texts cut, then the session's two. */
export function eventParams(params: EventParams, sessionId: number): QueuedEvent['params'] {
  const out: QueuedEvent['params'] = {};
  for (const [key, value] of Object.entries(params)) {
    if (value === undefined || value === null || value === '') continue;
    if (typeof value === 'number' && !Number.isFinite(value)) continue;
    out[key] = typeof value === 'string' ? cutText(value) : value;
  }
  out.session_id = sessionId;
  out.engagement_time_msec = ENGAGEMENT_TIME_MS;
  return out;
}

export class EventQueue {
  private events: QueuedEvent[] = [];
  private timer: ReturnType<typeof setTimeout> | undefined;
  private flushing = false;
  private backoffMs = 0;
  private pauseEnd = 0;
  private readonly options: EventQueueOptions;
  private readonly now: () => number;

  constructor(options: EventQueueOptions) {
    this.options = options;
    this.now = options.now ?? Date.now;
  }

  /** Events waiting to be sent. */
  get size(): number {
    return this.events.length;
  }

  /** Queues one event. Never throws and never waits: the network is the flush's business. */
  track(name: string, params: EventParams = {}): void {
    try {
      if (!this.options.enabled() || this.now() < this.pauseEnd) return;
      this.events.push({ name, params: eventParams(params, this.options.sessionId) });
      if (this.events.length > QUEUE_LIMIT) this.events = this.events.slice(-QUEUE_LIMIT);
      if (this.events.length >= BATCH_SIZE && !this.flushing) {
        void this.flush();
      } else if (this.timer === undefined) {
        this.timer = setTimeout(() => {
          this.timer = undefined;
          void this.flush();
        }, BATCH_DELAY_MS);
      }
    } catch {
      // Reporting must never break the caller.
    }
  }

  /** Sends what is queued, batch after batch; events queued meanwhile go out in the same run. */
  async flush(): Promise<void> {
    if (this.timer !== undefined) {
      clearTimeout(this.timer);
      this.timer = undefined;
    }
    if (this.flushing) return;
    if (!this.options.enabled()) {
      this.events = [];
      return;
    }
    this.flushing = true;
    try {
      while (this.events.length > 0) {
        const batch = this.events.splice(0, BATCH_SIZE);
        try {
          await this.options.send(batch);
          this.backoffMs = 0;
        } catch {
          this.backoffMs = this.backoffMs === 0 ? FIRST_BACKOFF_MS : Math.min(this.backoffMs * 2, MAX_BACKOFF_MS);
          this.pauseEnd = this.now() + this.backoffMs;
          this.events = [];
        }
      }
    } finally {
      this.flushing = false;
    }
  }
}
