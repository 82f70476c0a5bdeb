import {
  measureElement as measureRow,
  observeElementRect,
  useVirtualizer,
  type Rect,
  type Virtualizer,
} from '@tanstack/react-virtual';
import { Fragment, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ListState } from '../../../components/states';
import {
  CardSkeleton,
  EntityRowSkeleton,
  NotificationRowSkeleton,
  TrackRowSkeleton,
} from '../../../components/skeletons';
import { offlineText } from '../../../platform/text';

export type SkeletonKind = 'track' | 'entity' | 'round-entity' | 'rail' | 'notification' | 'card' | 'round-card' | 'short-card';
export type ListStatus = 'pending' | 'error' | 'success';

export interface VirtualListProps<T> {
  items: readonly T[];
  status: ListStatus;
  hasMore?: boolean;
  loadingMore?: boolean;
  loadMoreFailed?: boolean;
  loadMore?: () => void;
  onRetry?: () => void;
  render: (item: T, index: number) => ReactNode;
  layout?: 'rows' | 'grid';
  /** A row's height in pixels before it is measured. */
  estimate?: number;
  /** Content shown before the items (a header, a filter bar). */
  lead?: ReactNode;
  skeleton?: SkeletonKind;
  /** No empty or error state: the list shows nothing instead. */
  quiet?: boolean;
  offline?: boolean;
  errorTitle?: string;
  emptyTitle?: string;
  emptySubtitle?: string;
}

export const retryText = 'تلاش دوباره';
export const loadFailedTitle = 'اطلاعات بارگذاری نشد';
export const emptyListTitle = 'چیزی برای نمایش نیست';

/** Rows lists longer than this render only what is in view. */
export const windowingThreshold = 100;
const overscan = 8;
const sentinelMargin = '600px';

function skeletonOf(kind: SkeletonKind, index: number): ReactNode {
  switch (kind) {
    case 'track':
      return <TrackRowSkeleton key={index} index={index} />;
    case 'entity':
      return <EntityRowSkeleton key={index} index={index} />;
    case 'round-entity':
      return <EntityRowSkeleton key={index} index={index} round />;
    case 'rail':
      return <EntityRowSkeleton key={index} index={index} rail />;
    case 'notification':
      return <NotificationRowSkeleton key={index} index={index} />;
    case 'card':
      return <CardSkeleton key={index} index={index} />;
    case 'round-card':
      return <CardSkeleton key={index} index={index} round />;
    case 'short-card':
      return <CardSkeleton key={index} index={index} short />;
  }
}

const skeletons = (kind: SkeletonKind, count: number) => Array.from({ length: count }, (_, i) => skeletonOf(kind, i));

function isScroller(el: Element): boolean {
  const overflow = getComputedStyle(el).overflowY;
  return overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay';
}

/** The nearest vertically scrolling ancestor, or null for the document itself. */
export function scrollingAncestor(el: Element): HTMLElement | null {
  for (let at = el.parentElement; at && at !== document.body && at !== document.documentElement; at = at.parentElement) {
    if (isScroller(at)) return at;
  }
  return null;
}

/**
 * A stable key per item: the record's type and id, with a count added to repeats (a track
 * listed twice), else the index.
 */
function itemKeys(items: readonly unknown[]): string[] {
  const seen = new Map<string, number>();
  return items.map((item, i) => {
    const rec = item as { type?: unknown; id?: unknown } | null;
    if (rec === null || typeof rec !== 'object' || (typeof rec.id !== 'string' && typeof rec.id !== 'number')) return `#${i}`;
    const base = `${String(rec.type)}:${String(rec.id)}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return n === 0 ? base : `${base}#${n}`;
  });
}

// A scroll element that reports no size (not laid out yet, or a test's DOM without layout)
// is taken as 800 wide and as tall as the window, so the first screen of rows still renders.
const fallbackRect = (): Rect => ({ width: 800, height: (typeof window !== 'undefined' && window.innerHeight) || 900 });

function observeRect(instance: Virtualizer<HTMLElement, HTMLDivElement>, cb: (rect: Rect) => void) {
  return observeElementRect(instance, (rect) => cb(rect.height > 0 ? rect : fallbackRect()));
}

/** Asks for the next page when the end comes within 600 pixels, one request at a time. */
function useLoadMore(sentinel: HTMLElement | null, props: Pick<VirtualListProps<unknown>, 'hasMore' | 'loadingMore' | 'loadMoreFailed' | 'loadMore'>, count: number) {
  const { hasMore, loadingMore = false, loadMoreFailed = false, loadMore } = props;
  const requested = useRef(false);
  const last = useRef({ loadingMore, count });
  useEffect(() => {
    if ((last.current.loadingMore && !loadingMore) || last.current.count !== count) requested.current = false;
    last.current = { loadingMore, count };
  }, [loadingMore, count]);
  useEffect(() => {
    if (!sentinel || !hasMore || loadingMore || loadMoreFailed || !loadMore || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((e) => e.isIntersecting) || requested.current) return;
        requested.current = true;
        loadMore();
      },
      { root: scrollingAncestor(sentinel), rootMargin: sentinelMargin },
    );
    observer.observe(sentinel);
    return () => observer.disconnect();
  }, [sentinel, hasMore, loadingMore, loadMoreFailed, loadMore, count]);
}

function WindowedRows<T>({ items, keys, render, estimate, lead }: { items: readonly T[]; keys: string[]; render: VirtualListProps<T>['render']; estimate: number; lead: ReactNode }) {
  const boxRef = useRef<HTMLDivElement>(null);
  const [scroller, setScroller] = useState<{ el: HTMLElement; margin: number } | null>(null);
  useLayoutEffect(() => {
    const box = boxRef.current!;
    const el = scrollingAncestor(box) ?? document.documentElement;
    const top = box.getBoundingClientRect().top;
    const margin = el === document.documentElement ? top + window.scrollY : top - el.getBoundingClientRect().top + el.scrollTop;
    setScroller({ el, margin });
  }, []);
  const margin = scroller?.margin ?? 0;
  const keysRef = useRef(keys);
  keysRef.current = keys;
  const virtualizer = useVirtualizer<HTMLElement, HTMLDivElement>({
    count: items.length,
    getScrollElement: () => scroller?.el ?? null,
    estimateSize: () => estimate,
    getItemKey: (i) => keysRef.current[i] ?? i,
    overscan,
    scrollMargin: margin,
    initialRect: fallbackRect(),
    observeElementRect: observeRect,
    // A row that measures nothing (hidden, or no layout) keeps its estimate rather than collapsing.
    measureElement: (el, entry, instance) => measureRow(el, entry, instance) || estimate,
  });
  return (
    <>
      {lead}
      <div ref={boxRef} className="row-list windowed" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((row) => (
          <div key={row.key} ref={virtualizer.measureElement} data-index={row.index} className="vl-row" style={{ transform: `translateY(${row.start - margin}px)` }}>
            {render(items[row.index]!, row.index)}
          </div>
        ))}
      </div>
    </>
  );
}

/**
 * A paged list or grid with its loading, empty and error states, loading more near the end,
 * and windowing for long row lists.
 */
export function VirtualList<T>(props: VirtualListProps<T>) {
  const { items, status, hasMore = false, loadingMore = false, loadMoreFailed = false, loadMore, onRetry, render, layout = 'rows', estimate = 56, lead, quiet, offline } = props;
  const grid = layout === 'grid';
  const kind = props.skeleton ?? (grid ? 'card' : 'entity');
  const container = grid ? 'card-grid' : 'row-list';
  const [sentinel, setSentinel] = useState<HTMLDivElement | null>(null);
  const keys = useMemo(() => itemKeys(items), [items]);
  useLoadMore(status === 'success' ? sentinel : null, props, items.length);

  if (status === 'pending') {
    return (
      <div className={container}>
        {lead}
        {skeletons(kind, grid ? 12 : 8)}
      </div>
    );
  }
  if (status === 'error') {
    if (quiet) return null;
    return <ListState kind="error" title={offline ? offlineText : (props.errorTitle ?? loadFailedTitle)} onRetry={onRetry} />;
  }
  if (items.length === 0) {
    return (
      <>
        {lead !== undefined && lead !== null && <div className={container}>{lead}</div>}
        {!quiet && <ListState kind="empty" title={props.emptyTitle ?? emptyListTitle} subtitle={props.emptySubtitle} />}
      </>
    );
  }

  const windowed = !grid && items.length > windowingThreshold;
  const footer = (
    <>
      {hasMore && !loadMoreFailed && <div ref={setSentinel} className="list-sentinel" aria-hidden="true" />}
      {loadMoreFailed && (
        <div className="list-more-failed">
          <button type="button" className="pill-btn" onClick={loadMore}>
            {retryText}
          </button>
        </div>
      )}
      {loadingMore && <div className={container}>{skeletons(kind, grid ? 6 : 2)}</div>}
    </>
  );
  if (windowed) {
    return (
      <>
        <WindowedRows items={items} keys={keys} render={render} estimate={estimate} lead={lead} />
        {footer}
      </>
    );
  }
  return (
    <>
      <div className={container}>
        {lead}
        {items.map((item, i) => (
          <Fragment key={keys[i]}>{render(item, i)}</Fragment>
        ))}
      </div>
      {footer}
    </>
  );
}
