// When an unread row counts as seen: at least 60 % of it visible, in a visible document, for
// 500 ms without its visible share changing. One intersection observer serves the list.
import type { Id } from '../../api/ids';

export const SEEN_RATIO = 0.6;
export const SEEN_DELAY_MS = 500;
const THRESHOLDS = [0, 0.2, 0.4, 0.6, 0.8, 1];

export interface SeenEntry {
  target: Element;
  intersectionRatio: number;
}

export interface SeenWatcherOptions {
  onSeen(id: Id): void;
  /** Builds the observer; the page's IntersectionObserver unless a test hands one in. */
  observer?: (callback: (entries: SeenEntry[]) => void) => Pick<IntersectionObserver, 'observe' | 'unobserve' | 'disconnect'>;
  documentVisible?: () => boolean;
}

export class SeenWatcher {
  private readonly ids = new Map<Element, Id>();
  private readonly timers = new Map<Element, ReturnType<typeof setTimeout>>();
  private readonly observer: Pick<IntersectionObserver, 'observe' | 'unobserve' | 'disconnect'> | undefined;
  private readonly options: SeenWatcherOptions;

  constructor(options: SeenWatcherOptions) {
    this.options = options;
    const make =
      options.observer ??
      (typeof IntersectionObserver === 'function' ? (cb: (entries: SeenEntry[]) => void) => new IntersectionObserver(cb, { threshold: THRESHOLDS }) : undefined);
    this.observer = make?.((entries) => this.onEntries(entries));
  }

  /** Watches a row while its notice is unread. */
  watch(element: Element, id: Id): void {
    if (this.ids.get(element) === id) return;
    this.ids.set(element, id);
    this.observer?.observe(element);
  }

  unwatch(element: Element): void {
    this.cancel(element);
    if (this.ids.delete(element)) this.observer?.unobserve(element);
  }

  dispose(): void {
    for (const timer of this.timers.values()) clearTimeout(timer);
    this.timers.clear();
    this.ids.clear();
    this.observer?.disconnect();
  }

  private onEntries(entries: SeenEntry[]): void {
    const visible = this.options.documentVisible ?? (() => document.visibilityState === 'visible');
    for (const entry of entries) {
      const id = this.ids.get(entry.target);
      if (id === undefined) continue;
      this.cancel(entry.target);
      if (entry.intersectionRatio < SEEN_RATIO || !visible()) continue;
      this.timers.set(
        entry.target,
        setTimeout(() => {
          this.timers.delete(entry.target);
          if (!this.ids.has(entry.target)) return;
          this.unwatch(entry.target);
          this.options.onSeen(id);
        }, SEEN_DELAY_MS),
      );
    }
  }

  private cancel(element: Element): void {
    const timer = this.timers.get(element);
    if (timer !== undefined) clearTimeout(timer);
    this.timers.delete(element);
  }
}
