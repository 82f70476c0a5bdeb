import {
  measureElement as measureRow,
  observeElementRect,
  useVirtualizer,
  type Rect,
  type Virtualizer,
} from '@tanstack/react-virtual';
import { cloneElement, Fragment, isValidElement, useEffect, useLayoutEffect, useMemo, useRef, useState, type Key, type ReactNode } from 'react';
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
    measureElement: (el, entry, instance) => {
      // A row just placed keeps the size known for it (its estimate at first) until the resize
      // observer reports its real one after layout: measuring it at once would force a layout
      // in the middle of every scrolled frame.
      if (!entry) return instance.itemSizeCache.get(keysRef.current[instance.indexFromElement(el)] ?? -1) ?? estimate;
      // A row that measures nothing (hidden, or no layout) keeps its estimate rather than collapsing.
      return measureRow(el, entry, instance) || estimate;
    },
  });
  const rows = virtualizer.getVirtualItems();

  // Rows already built are handed back as the same elements while the list and its render
  // function stay the same, so a scroll builds only the rows that come into view.
  const built = useRef<{ items: readonly T[]; render: unknown; nodes: Map<Key, ReactNode> }>({ items, render, nodes: new Map() });
  if (built.current.items !== items || built.current.render !== render) built.current = { items, render, nodes: new Map() };
  const previous = built.current.nodes;
  const nodes = new Map<Key, ReactNode>();
  for (const row of rows) nodes.set(row.key, previous.get(row.key) ?? asSlotChild(render(items[row.index]!, row.index)));
  built.current.nodes = nodes;

  // Recycling: a row's slot (its index modulo the pool size) is its React key. With the pool as
  // large as the window, the row leaving at one end and the one coming in at the other share a
  // slot, so the browser updates a few texts and an address instead of building a row, and a
  // cover that has loaded once shows the next picture without its fade. Rows of a contiguous
  // window never share a slot while the pool is at least as large as the window; the pool only
  // grows (a larger window re-keys every row once).
  const pool = useRef(1);
  if (rows.length > pool.current) pool.current = rows.length;

  return (
    <>
      {lead}
      <div ref={boxRef} className="row-list windowed" style={{ height: virtualizer.getTotalSize() }}>
        {rows.map((row) => (
          <RecycledRow key={row.index % pool.current} itemKey={row.key} index={row.index} top={row.start - margin} measure={virtualizer.measureElement}>
            {nodes.get(row.key)}
          </RecycledRow>
        ))}
      </div>
    </>
  );
}

// Each slot holds one row; the key a builder gave the row (its record's) would make React build
// a new row whenever the slot shows another record, so inside a slot every row has the same key.
function asSlotChild(node: ReactNode): ReactNode {
  return isValidElement(node) ? cloneElement(node, { key: 'row' }) : node;
}

interface RecycledRowProps {
  itemKey: Key;
  index: number;
  top: number;
  measure: (el: HTMLDivElement | null) => void;
  children: ReactNode;
}

function RecycledRow({ itemKey, index, top, measure, children }: RecycledRowProps) {
  const ref = useRef<HTMLDivElement>(null);
  const shown = useRef(itemKey);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    if (shown.current !== itemKey) {
      // Focus must not stay on a slot that now shows another item: Enter would act on it.
      if (el.contains(document.activeElement)) (document.activeElement as HTMLElement).blur();
      shown.current = itemKey;
    }
    measure(el);
  }, [itemKey, measure]);
  return (
    <div ref={ref} data-index={index} className="vl-row" style={{ transform: `translateY(${top}px)` }}>
      {children}
    </div>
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
