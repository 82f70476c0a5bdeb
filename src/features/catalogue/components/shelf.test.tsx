// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { dragToScroll } from './drag-to-scroll';
import { Shelf, shelfPage, shelfScroll } from './shelf';

afterEach(cleanup);

describe('shelf scrolling', () => {
  it.each([
    ['at the start', 0, 1000, 600, { start: false, end: true }],
    ['in the middle', 200, 1000, 600, { start: true, end: true }],
    ['at the end', 400, 1000, 600, { start: true, end: false }],
    ['within a pixel of the end', 399.5, 1000, 600, { start: true, end: false }],
    ['fitting', 0, 600, 600, { start: false, end: false }],
    ['overflowing by one pixel', 0, 601, 600, { start: false, end: false }],
  ])('%s', (_, distance, scrollWidth, clientWidth, expected) => {
    expect(shelfScroll(distance, scrollWidth, clientWidth)).toEqual(expected);
  });

  it.each([
    ['whole cards in 80 % of the width', 1000, 168, 16, 4 * 184],
    ['at least one card', 100, 168, 16, 184],
    ['no measurable card', 1000, 0, 16, 800],
  ])('pages by %s', (_, visible, item, gap, page) => {
    expect(shelfPage(visible, item, gap)).toBe(page);
  });

  it('shows the arrow of each side that has more content, and none for a row that fits', () => {
    const { container } = render(
      <Shelf title="Top hits" onMore={() => undefined}>
        <div />
      </Shelf>,
    );
    expect(screen.getByRole('heading').getAttribute('lang')).toBe('en');
    expect(screen.getByRole('button', { name: 'بیشتر' })).toBeTruthy();
    expect(container.querySelector('.shelf-arrow')).toBeNull();

    // A right-to-left row scrolled 300 px from its start, 300 px before its end.
    const row = container.querySelector<HTMLElement>('.shelf-row')!;
    Object.defineProperties(row, { scrollWidth: { value: 1200 }, clientWidth: { value: 600 } });
    row.style.direction = 'rtl';
    row.scrollLeft = -300;
    fireEvent.scroll(row);
    expect(screen.getByRole('button', { name: 'قبلی' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'بعدی' })).toBeTruthy();
    expect(row.className).toBe('shelf-row fade-start fade-end');
    row.scrollLeft = -600;
    fireEvent.scroll(row);
    expect(screen.queryByRole('button', { name: 'بعدی' })).toBeNull();
  });
});

describe('dragToScroll', () => {
  function setup() {
    const row = document.createElement('div');
    const item = document.createElement('button');
    row.appendChild(item);
    document.body.appendChild(row);
    Object.defineProperties(row, { scrollWidth: { value: 1200 }, clientWidth: { value: 600 } });
    row.scrollLeft = -100;
    const opened = vi.fn();
    item.addEventListener('click', opened);
    const detach = dragToScroll(row);
    const pointer = (type: string, x: number, fields: Record<string, unknown> = {}) =>
      item.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 1, pointerType: 'mouse', button: 0, buttons: 1, clientX: x, ...fields }));
    const release = (x: number) => {
      pointer('pointerup', x, { buttons: 0 });
      item.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }));
    };
    return { row, item, opened, pointer, release, detach };
  }

  it('opens the item after a 5 pixel wobble', () => {
    const { row, opened, pointer, release } = setup();
    pointer('pointerdown', 300);
    pointer('pointermove', 305);
    release(305);
    expect(opened).toHaveBeenCalledTimes(1);
    expect(row.scrollLeft).toBe(-100);
  });

  it('scrolls by a 20 pixel drag and swallows the click that ends it, but not the next one', () => {
    const { row, item, opened, pointer, release } = setup();
    pointer('pointerdown', 300);
    pointer('pointermove', 310);
    expect(row.hasAttribute('data-dragging')).toBe(true);
    pointer('pointermove', 320); // 10 px past the point where the drag began
    expect(row.scrollLeft).toBe(-110);
    release(320);
    expect(row.hasAttribute('data-dragging')).toBe(false);
    expect(opened).not.toHaveBeenCalled();
    pointer('pointerdown', 300);
    release(300);
    expect(opened).toHaveBeenCalledTimes(1);
    // Keyboard activation (detail 0) is never swallowed.
    item.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 0 }));
    expect(opened).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['a Ctrl press', { ctrlKey: true }],
    ['a touch', { pointerType: 'touch' }],
    ['the secondary button', { button: 2 }],
  ])('ignores %s', (_, fields) => {
    const { row, pointer } = setup();
    pointer('pointerdown', 300, fields);
    pointer('pointermove', 340, fields);
    expect(row.scrollLeft).toBe(-100);
  });

  it('ends a drag when a move arrives without the button held', () => {
    const { row, pointer } = setup();
    pointer('pointerdown', 300);
    pointer('pointermove', 320);
    act(() => {
      pointer('pointermove', 360, { buttons: 0 });
    });
    pointer('pointermove', 400);
    expect(row.hasAttribute('data-dragging')).toBe(false);
    expect(row.scrollLeft).toBe(-100);
  });
});
