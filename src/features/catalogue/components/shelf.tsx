import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { titleLang } from '../../../platform/text';
import { Icon } from '../../../ui/icons/icon';
import { dragToScroll } from './drag-to-scroll';

export const moreLabel = 'بیشتر';
export const previousLabel = 'قبلی';
export const nextLabel = 'بعدی';

export interface ShelfScroll {
  /** Scrolled away from the start. */
  start: boolean;
  /** More content towards the end. */
  end: boolean;
  /** The middle of the first cover, from the row's top, when there is one. */
  middle: number | null;
}

/**
 * `distance` is how far the row is scrolled from its start (positive whichever the direction;
 * in a right-to-left row that is minus scrollLeft).
 */
export function shelfScroll(distance: number, scrollWidth: number, clientWidth: number): Omit<ShelfScroll, 'middle'> {
  const overflow = scrollWidth - clientWidth;
  return { start: distance > 1, end: overflow > 1 && distance < overflow - 1 };
}

/** How far one arrow press scrolls: whole items that fit in 80 % of the visible width. */
export function shelfPage(visibleWidth: number, itemWidth: number, gap: number): number {
  if (!itemWidth) return Math.round(0.8 * visibleWidth);
  return Math.max(1, Math.floor((0.8 * visibleWidth + gap) / (itemWidth + gap))) * (itemWidth + gap);
}

const isRtl = (el: Element) => getComputedStyle(el).direction === 'rtl';

function measure(row: HTMLElement): ShelfScroll {
  const distance = isRtl(row) ? -row.scrollLeft : row.scrollLeft;
  const cover = row.querySelector('.img, .skeleton');
  let middle: number | null = null;
  if (cover) {
    const c = cover.getBoundingClientRect();
    if (c.height > 0) middle = c.top + c.height / 2 - row.getBoundingClientRect().top;
  }
  return { ...shelfScroll(distance, row.scrollWidth, row.clientWidth), middle };
}

const same = (a: ShelfScroll, b: ShelfScroll) => a.start === b.start && a.end === b.end && a.middle === b.middle;

export interface ShelfProps {
  title?: string;
  onMore?: () => void;
  children?: ReactNode;
}

/** A titled horizontal row of cards, scrolled by arrows, wheel or mouse drag. */
export function Shelf({ title, onMore, children }: ShelfProps) {
  const rowRef = useRef<HTMLDivElement>(null);
  const [scroll, setScroll] = useState<ShelfScroll>({ start: false, end: false, middle: null });

  const update = useCallback(() => {
    const row = rowRef.current;
    if (!row) return;
    const next = measure(row);
    setScroll((prev) => (same(prev, next) ? prev : next));
  }, []);

  // Children change the row's content width without resizing the row itself.
  useLayoutEffect(update, [update, children]);
  useEffect(() => {
    const row = rowRef.current;
    if (!row) return;
    const detach = dragToScroll(row);
    const observer = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(update);
    observer?.observe(row);
    return () => {
      detach();
      observer?.disconnect();
    };
  }, [update]);

  const page = (towardsEnd: boolean) => {
    const row = rowRef.current;
    if (!row) return;
    const first = row.firstElementChild as HTMLElement | null;
    const gap = parseFloat(getComputedStyle(row).columnGap) || 0;
    const step = shelfPage(row.clientWidth, first?.getBoundingClientRect().width ?? 0, gap);
    const sign = (towardsEnd ? 1 : -1) * (isRtl(row) ? -1 : 1);
    row.scrollBy({ left: sign * step, behavior: 'smooth' });
  };

  const at = scroll.middle === null ? undefined : { top: scroll.middle };
  const rowClass = ['shelf-row', scroll.start && 'fade-start', scroll.end && 'fade-end'].filter(Boolean).join(' ');
  return (
    <section className="shelf">
      {(title || onMore) && (
        <div className="shelf-head">
          {title ? (
            <h2 className="shelf-title" lang={titleLang(title)}>
              {title}
            </h2>
          ) : (
            <span />
          )}
          {onMore && (
            <button type="button" className="more-btn" onClick={onMore}>
              {moreLabel}
            </button>
          )}
        </div>
      )}
      <div className="shelf-body" onPointerEnter={update}>
        {scroll.start && (
          <button type="button" className="shelf-arrow start" aria-label={previousLabel} style={at} onClick={() => page(false)}>
            <Icon name="chevron-rt" size={18} />
          </button>
        )}
        <div ref={rowRef} className={rowClass} onScroll={update}>
          {children}
        </div>
        {scroll.end && (
          <button type="button" className="shelf-arrow end" aria-label={nextLabel} style={at} onClick={() => page(true)}>
            <Icon name="chevron-lt" size={18} />
          </button>
        )}
      </div>
    </section>
  );
}
