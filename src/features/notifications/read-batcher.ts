// Marking notices read as the user sees them: ids gather for 400 ms and go out in groups of
// at most 100 (the service's limit), one request after another; an opened notice goes out at
// once on its own. A failed group's ids become markable again and the screen is told, so it
// shows them unread again.
import type { Id } from '../../api/ids';

export const FLUSH_DELAY_MS = 400;
export const MAX_IDS_PER_REQUEST = 100;

export interface ReadBatcherOptions {
  /** POST "notifications/read" {ids}; resolves with the answer's unread count when it has one. */
  markRead(ids: Id[]): Promise<number | undefined>;
  onCount(count: number): void;
  onFailed(ids: Id[]): void;
  /** Whether the account the batcher was made for is still signed in. */
  isCurrent?(): boolean;
}

export class ReadBatcher {
  private readonly marked = new Set<string>();
  /** In marking order. */
  private readonly waiting = new Map<string, Id>();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private readonly options: ReadBatcherOptions;

  constructor(options: ReadBatcherOptions) {
    this.options = options;
  }

  /** Marks one notice read in the next batch; a notice already marked is ignored. */
  mark(id: Id): void {
    const key = String(id);
    if (this.marked.has(key)) return;
    this.marked.add(key);
    this.waiting.set(key, id);
    this.timer ??= setTimeout(() => void this.flush(), FLUSH_DELAY_MS);
  }

  /** Marks one notice read at once, taking it out of the batch if it waits there. */
  markNow(id: Id): void {
    const key = String(id);
    if (this.marked.has(key) && !this.waiting.has(key)) return;
    this.waiting.delete(key);
    this.marked.add(key);
    void this.send([id]);
  }

  /** Sends what waits now (the screen closing); nothing goes out for an account that has left. */
  dispose(): void {
    if (this.options.isCurrent?.() === false) {
      clearTimeout(this.timer);
      this.timer = undefined;
      this.waiting.clear();
      return;
    }
    if (this.waiting.size > 0) void this.flush();
  }

  private async flush(): Promise<void> {
    clearTimeout(this.timer);
    this.timer = undefined;
    const ids = [...this.waiting.values()];
    this.waiting.clear();
    for (let i = 0; i < ids.length; i += MAX_IDS_PER_REQUEST) await this.send(ids.slice(i, i + MAX_IDS_PER_REQUEST));
  }

  private async send(ids: Id[]): Promise<void> {
    try {
      const count = await this.options.markRead(ids);
      if (typeof count === 'number' && this.options.isCurrent?.() !== false) this.options.onCount(count);
    } catch {
      for (const id of ids) this.marked.delete(String(id));
      this.options.onFailed(ids);
    }
  }
}
