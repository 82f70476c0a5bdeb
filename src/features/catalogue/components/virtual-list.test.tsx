// @vitest-environment happy-dom
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectivity } from '../../../api/connectivity';
import type { Paged } from '../../../api/records';
import { offlineText } from '../../../platform/text';
import { usePagedList } from '../hooks/use-paged-list';
import { VirtualList, type VirtualListProps } from './virtual-list';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  connectivity.setOnline(true);
});

interface Item {
  type: 'track';
  id: number;
}
const itemsOf = (n: number): Item[] => Array.from({ length: n }, (_, i) => ({ type: 'track', id: i }));
const row = (item: Item) => <div className="item">{item.id}</div>;
const list = (props: Partial<VirtualListProps<Item>>) => <VirtualList<Item> items={[]} status="success" render={row} {...props} />;
const shown = (container: HTMLElement) => [...container.querySelectorAll('.item')].map((e) => Number(e.textContent));

describe('VirtualList states', () => {
  it.each([
    ['rows', 'entity', 8, '.skeleton-row'],
    ['grid', 'card', 12, '.skeleton-card'],
  ] as const)('shows %s skeletons of kind %s while pending', (layout, _, count, selector) => {
    const { container } = render(list({ status: 'pending', layout, lead: <h2>head</h2> }));
    expect(container.querySelectorAll(selector)).toHaveLength(count);
    expect(container.firstElementChild!.className).toBe(layout === 'grid' ? 'card-grid' : 'row-list');
    expect(screen.getByRole('heading')).toBeTruthy();
  });

  it.each([
    [false, 'اطلاعات بارگذاری نشد'],
    [true, offlineText],
  ])('shows the error state (offline %s) with a retry', (offline, title) => {
    const onRetry = vi.fn();
    render(list({ status: 'error', offline, onRetry }));
    expect(screen.getByText(title)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'تلاش دوباره' }));
    expect(onRetry).toHaveBeenCalledTimes(1);
  });

  it('shows the lead and the empty state, and nothing when quiet', () => {
    const { container, rerender } = render(list({ lead: <h2>head</h2>, emptySubtitle: 'sub' }));
    expect(screen.getByText('چیزی برای نمایش نیست')).toBeTruthy();
    expect(screen.getByText('sub')).toBeTruthy();
    rerender(list({ quiet: true }));
    expect(container.innerHTML).toBe('');
    rerender(list({ status: 'error', quiet: true }));
    expect(container.innerHTML).toBe('');
  });

  it('shows a retry row after a failed next page, which loads it again', () => {
    const loadMore = vi.fn();
    const { container } = render(list({ items: itemsOf(3), hasMore: true, loadMoreFailed: true, loadMore }));
    expect(container.querySelector('.list-sentinel')).toBeNull();
    expect(shown(container)).toEqual([0, 1, 2]);
    fireEvent.click(screen.getByRole('button', { name: 'تلاش دوباره' }));
    expect(loadMore).toHaveBeenCalledTimes(1);
  });
});

// An intersection observer the test drives.
class FakeObserver {
  static all: FakeObserver[] = [];
  constructor(
    readonly cb: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit,
  ) {
    FakeObserver.all.push(this);
  }
  observe() {}
  disconnect() {
    FakeObserver.all = FakeObserver.all.filter((o) => o !== this);
  }
  static intersect() {
    for (const o of [...FakeObserver.all]) o.cb([{ isIntersecting: true } as IntersectionObserverEntry], o as never);
  }
}

describe('loading more', () => {
  beforeEach(() => {
    FakeObserver.all = [];
    vi.stubGlobal('IntersectionObserver', FakeObserver);
  });

  it('asks once per page, 600 px ahead, within the scrolling ancestor', () => {
    const loadMore = vi.fn();
    const view = (n: number, loadingMore = false) => (
      <div style={{ overflowY: 'auto' }} data-testid="pane">
        {list({ items: itemsOf(n), hasMore: true, loadingMore, loadMore })}
      </div>
    );
    const { rerender } = render(view(3));
    expect(FakeObserver.all[0]!.options.rootMargin).toBe('600px');
    expect(FakeObserver.all[0]!.options.root).toBe(screen.getByTestId('pane'));
    FakeObserver.intersect();
    FakeObserver.intersect();
    expect(loadMore).toHaveBeenCalledTimes(1);
    rerender(view(3, true));
    FakeObserver.intersect();
    expect(loadMore).toHaveBeenCalledTimes(1);
    rerender(view(6));
    FakeObserver.intersect();
    expect(loadMore).toHaveBeenCalledTimes(2);
  });
});

describe('windowing', () => {
  // A laid-out scroll pane: 560 px tall, so ten 56 px rows fit.
  function pane(children: ReactNode) {
    return (
      <div
        data-testid="pane"
        style={{ overflowY: 'auto', height: 560 }}
        ref={(el) => {
          if (!el) return;
          Object.defineProperty(el, 'clientHeight', { configurable: true, value: 560 });
          Object.defineProperty(el, 'clientWidth', { configurable: true, value: 800 });
          el.getBoundingClientRect = () => ({ top: 0, left: 0, width: 800, height: 560, right: 800, bottom: 560, x: 0, y: 0, toJSON: () => ({}) });
        }}
      >
        {children}
      </div>
    );
  }

  it('renders every row of a list of 100 and only a window of a list of 101', () => {
    const { container, rerender } = render(pane(list({ items: itemsOf(100) })));
    expect(shown(container)).toHaveLength(100);
    rerender(pane(list({ items: itemsOf(101) })));
    const rows = shown(container);
    expect(rows[0]).toBe(0);
    // A screen of rows and the overscan; the box keeps the whole list's height.
    expect(rows.length).toBeLessThanOrEqual(10 + 16 + 2);
    expect(container.querySelector<HTMLElement>('.row-list.windowed')!.style.height).toBe(`${101 * 56}px`);
  });

  it('recycles rows as the pane scrolls, keeping each at its own offset', async () => {
    const { container } = render(pane(list({ items: itemsOf(5000), lead: <h2>lead</h2> })));
    const el = screen.getByTestId('pane');
    // The lead moves before the windowed box.
    expect(el.firstElementChild!.tagName).toBe('H2');
    await act(async () => {
      el.scrollTop = 2500 * 56;
      fireEvent.scroll(el);
    });
    await vi.waitFor(() => expect(shown(container)).toContain(2500));
    const rows = shown(container);
    expect(Math.min(...rows)).toBeGreaterThanOrEqual(2500 - 8 - 1);
    expect(Math.max(...rows)).toBeLessThanOrEqual(2500 + 10 + 8 + 1);
    const at = container.querySelector<HTMLElement>('[data-index="2500"]')!;
    expect(at.style.transform).toBe(`translateY(${2500 * 56}px)`);
  });

  it('hands the row leaving the window to the one coming in, without the focus it held', async () => {
    const button = (item: Item) => <button className="item">{item.id}</button>;
    const { container } = render(pane(list({ items: itemsOf(5000), render: button })));
    const el = screen.getByTestId('pane');
    const scrollTo = async (row: number) => {
      await act(async () => {
        el.scrollTop = row * 56;
        fireEvent.scroll(el);
      });
    };
    // In the middle the window is at its widest, with overscan on both sides.
    await scrollTo(100);
    await vi.waitFor(() => expect(shown(container)).toContain(100));
    const slot = container.querySelector<HTMLElement>('[data-index="100"]')!;
    slot.querySelector('button')!.focus();
    await scrollTo(1000);
    await vi.waitFor(() => expect(shown(container)).toContain(1000));
    expect(slot.isConnected).toBe(true);
    expect(Number(slot.dataset.index)).toBeGreaterThan(900);
    expect(slot.textContent).toBe(slot.dataset.index);
    expect(document.activeElement).toBe(document.body);
    // Every index in the window is shown exactly once.
    const rows = shown(container);
    expect(new Set(rows).size).toBe(rows.length);
  });
});

describe('usePagedList', () => {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>{children}</QueryClientProvider>
  );

  it('pages through has_next_page, keeps loaded items when a next page fails, and loads it on retry', async () => {
    let failPage3 = true;
    const fetchPage = vi.fn(async (page: number): Promise<Paged<number>> => {
      if (page === 3 && failPage3) throw new Error('lost');
      return { data: [page * 10, page * 10 + 1], page, has_next_page: page < 3 };
    });
    const { result } = renderHook(() => usePagedList(['list', 'test'], fetchPage), { wrapper });
    expect(result.current.status).toBe('pending');
    await vi.waitFor(() => expect(result.current.status).toBe('success'));
    act(() => result.current.loadMore());
    await vi.waitFor(() => expect(result.current.lastPage).toBe(2));
    act(() => result.current.loadMore());
    await vi.waitFor(() => expect(result.current.loadMoreFailed).toBe(true));
    expect(result.current.items).toEqual([10, 11, 20, 21]);
    failPage3 = false;
    act(() => result.current.loadMore());
    await vi.waitFor(() => expect(result.current.lastPage).toBe(3));
    expect(result.current).toMatchObject({ items: [10, 11, 20, 21, 30, 31], hasMore: false, loadMoreFailed: false, firstPage: { page: 1 } });
    expect(fetchPage.mock.calls.map((c) => c[0])).toEqual([1, 2, 3, 3]);
  });

  it('turns a failed first load into the error state, offline when the app is', async () => {
    const { result } = renderHook(() => usePagedList(['list', 'failing'], async () => Promise.reject(new Error('no'))), { wrapper });
    await vi.waitFor(() => expect(result.current.status).toBe('error'));
    expect(result.current.offline).toBe(false);
    act(() => connectivity.setOnline(false));
    expect(result.current.offline).toBe(true);
  });
});
