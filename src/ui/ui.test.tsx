// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { clearToasts, showToast } from '../platform/toast';
import { nextLayers } from './ambient-backdrop';
import { Artwork, Icon, MixedText, Slider, ToastHost } from '.';
import { sliderValueAt } from './slider';

afterEach(() => {
  cleanup();
  clearToasts();
});

describe('Icon', () => {
  it('draws a vector icon as an svg in a 1024 box', () => {
    const { container } = render(<Icon name="volume-high" />);
    const span = container.querySelector('span.icon')!;
    expect(span.getAttribute('aria-hidden')).toBe('true');
    expect(span.getAttribute('style')).toContain('font-size: 22px');
    const svg = span.querySelector('svg')!;
    expect(svg.getAttribute('viewBox')).toBe('0 0 1024 1024');
    // The speaker, then three arcs.
    expect(svg.querySelectorAll('path')).toHaveLength(4);
  });

  it.each([
    ['heart', '\uE90C'],
    ['android', '\uE94B'],
    ['notif', '\uE954'],
    ['no-such-icon', ' '],
  ])('%s draws %j', (name, text) => {
    const { container } = render(<Icon name={name} size={18} className="x" />);
    const span = container.querySelector('span.icon.x')!;
    expect(span.textContent).toBe(text);
    expect(span.querySelector('svg')).toBeNull();
  });
});

describe('Artwork', () => {
  it('shows the user glyph at 36% of the smaller side for a person without a picture', () => {
    const { container } = render(<Artwork size={48} person round alt="سارا" />);
    const root = container.firstElementChild!;
    expect(root.className).toBe('img empty round');
    expect(root.getAttribute('role')).toBe('img');
    expect(root.getAttribute('aria-label')).toBe('سارا');
    expect(root.querySelector('.icon')!.getAttribute('style')).toContain('font-size: 17px');
  });

  it('shows the brand mark for anything else', () => {
    const { container } = render(<Artwork width={120} height={60} />);
    expect(container.querySelector('.brand-mark')).not.toBeNull();
  });

  it('remembers only the last failed address', () => {
    const { container, rerender } = render(<Artwork src="a.png" size={40} />);
    fireEvent.error(container.querySelector('img')!);
    expect(container.querySelector('img')).toBeNull();
    rerender(<Artwork src="b.png" size={40} />);
    const img = container.querySelector('img')!;
    expect(img.getAttribute('src')).toBe('b.png');
    expect([img.getAttribute('loading'), img.getAttribute('decoding'), img.getAttribute('draggable')]).toEqual(['lazy', 'async', 'false']);
    fireEvent.load(img);
    expect(container.firstElementChild!.classList.contains('loaded')).toBe(true);
    fireEvent.error(img);
    rerender(<Artwork src="a.png" size={40} />);
    expect(container.querySelector('img')!.getAttribute('src')).toBe('a.png');
    rerender(<Artwork src="b.png" size={40} />);
    expect(container.querySelector('img')).toBeNull();
  });
});

describe('MixedText', () => {
  it.each([
    ['Adele • Sia', '<span lang="en">Adele • Sia</span>'],
    ['هایده • Sia', 'هایده • <span lang="en">Sia</span>'],
    ['Sia', '<span lang="en">Sia</span>'],
    ['هایده', 'هایده'],
  ])('%s', (text, html) => {
    const { container } = render(<MixedText text={text} />);
    expect(container.innerHTML).toBe(html);
  });
});

describe('Slider', () => {
  it.each([
    [-50, 0],
    [0, 0],
    [50, 5],
    [100, 10],
    [500, 10],
  ])('a pointer at %i reads %i', (x, v) => {
    expect(sliderValueAt(x, 0, 100, 10)).toBe(v);
  });

  function setup(max: number, value = 0) {
    const onCommit = vi.fn();
    const onPreview = vi.fn();
    render(<Slider value={value} max={max} label="صدا" onCommit={onCommit} onPreview={onPreview} />);
    const slider = screen.getByRole('slider', { name: 'صدا' });
    slider.getBoundingClientRect = () => ({ left: 100, width: 200, top: 0, height: 16, right: 300, bottom: 16, x: 100, y: 0, toJSON: () => '' });
    return { slider, onCommit, onPreview };
  }

  it('previews while dragging and commits the release position after clearing the preview', () => {
    const { slider, onCommit, onPreview } = setup(200);
    fireEvent.pointerDown(slider, { clientX: 150, pointerId: 1 });
    expect(slider.className).toBe('slider dragging');
    fireEvent.pointerMove(slider, { clientX: 400, pointerId: 1 });
    expect(slider.getAttribute('aria-valuenow')).toBe('200');
    fireEvent.pointerUp(slider, { clientX: 120, pointerId: 1 });
    expect(onPreview.mock.calls.map((c) => c[0])).toEqual([50, 200, null]);
    expect(onCommit).toHaveBeenCalledWith(20);
    expect(onCommit.mock.invocationCallOrder[0]).toBeGreaterThan(onPreview.mock.invocationCallOrder[2]!);
  });

  it.each([
    ['a cancelled pointer', (el: HTMLElement) => fireEvent.pointerCancel(el, { pointerId: 1 })],
    ['a lost capture', (el: HTMLElement) => fireEvent.lostPointerCapture(el, { pointerId: 1 })],
  ])('ends the drag on %s without a jump', (_name, end) => {
    const { slider, onCommit, onPreview } = setup(200, 30);
    fireEvent.pointerDown(slider, { clientX: 150, pointerId: 1 });
    fireEvent.pointerMove(slider, { clientX: 250, pointerId: 1 });
    end(slider);
    expect(slider.className).toBe('slider');
    expect(slider.getAttribute('aria-valuenow')).toBe('30');
    fireEvent.pointerMove(slider, { clientX: 300, pointerId: 1 });
    fireEvent.pointerUp(slider, { clientX: 300, pointerId: 1 });
    expect(onPreview.mock.calls.map((c) => c[0])).toEqual([50, 150, null]);
    expect(onCommit).not.toHaveBeenCalled();
  });

  it('ends a released drag once, although the capture is lost after the release', () => {
    const { slider, onCommit, onPreview } = setup(200);
    fireEvent.pointerDown(slider, { clientX: 150, pointerId: 1 });
    fireEvent.pointerUp(slider, { clientX: 150, pointerId: 1 });
    fireEvent.lostPointerCapture(slider, { pointerId: 1 });
    expect(onPreview.mock.calls.map((c) => c[0])).toEqual([50, null]);
    expect(onCommit).toHaveBeenCalledTimes(1);
  });

  it('ignores the pointer when max is 0', () => {
    const { slider, onCommit, onPreview } = setup(0, 5);
    fireEvent.pointerDown(slider, { clientX: 150 });
    fireEvent.pointerUp(slider, { clientX: 150 });
    expect(onCommit).not.toHaveBeenCalled();
    expect(onPreview).not.toHaveBeenCalled();
    expect((slider.querySelector('.slider-fill') as HTMLElement).style.width).toBe('0%');
  });

  it('rounds the values to two decimals for a maximum of 1', () => {
    render(<Slider value={0.333} max={1} label="v" onCommit={() => undefined} />);
    expect(screen.getByRole('slider').getAttribute('aria-valuenow')).toBe('0.33');
  });
});

describe('AmbientBackdrop layers', () => {
  const start = { a: 'x', b: null, front: 'a' as const };
  it('does nothing for the address in front', () => {
    expect(nextLayers(start, 'x')).toBe(start);
  });
  it('brings the other slot to the front with the new address', () => {
    const next = nextLayers(start, 'y');
    expect(next).toEqual({ a: 'x', b: 'y', front: 'b' });
    expect(nextLayers(next, 'z')).toEqual({ a: 'z', b: 'y', front: 'a' });
  });
  it('fades to nothing for no address', () => {
    expect(nextLayers(start, null)).toEqual({ a: 'x', b: null, front: 'b' });
  });
});

describe('ToastHost', () => {
  it('renders the list and dismisses a toast after its action runs', () => {
    const run = vi.fn();
    render(<ToastHost />);
    act(() => {
      showToast('یک');
      showToast('حذف شد', { action: { label: 'برگرداندن', run } });
    });
    const host = document.querySelector('.toast-host')!;
    expect(host.getAttribute('aria-live')).toBe('polite');
    expect([...host.querySelectorAll('.toast')].map((t) => t.firstElementChild!.textContent)).toEqual(['یک', 'حذف شد']);
    fireEvent.click(screen.getByText('برگرداندن'));
    expect(run).toHaveBeenCalledOnce();
    expect(host.querySelectorAll('.toast')).toHaveLength(1);
  });
});

describe('AmbientBackdrop', () => {
  it('cross-fades to a new cover, empties the old slot after its fade and hides with the document', async () => {
    const { AmbientBackdrop } = await import('./ambient-backdrop');
    const { container, rerender } = render(<AmbientBackdrop src="a.jpg" />);
    const layers = () => [...container.querySelectorAll<HTMLElement>('.ambient-layer')];
    expect(layers().map((l) => l.style.opacity)).toEqual(['1']);
    expect(layers()[0]!.style.transform).toMatch(/^translate\(-10%, -10%\) scale\(/);
    rerender(<AmbientBackdrop src="b.jpg" />);
    expect(layers().map((l) => [l.style.backgroundImage, l.style.opacity])).toEqual([
      ['url("a.jpg")', '0'],
      ['url("b.jpg")', '1'],
    ]);
    const end = new Event('transitionend', { bubbles: true });
    Object.defineProperty(end, 'propertyName', { value: 'opacity' });
    act(() => {
      layers()[0]!.dispatchEvent(end);
    });
    expect(layers()).toHaveLength(1);
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect(container.querySelector('.ambient')).toBeNull();
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect(layers()).toHaveLength(1);
  });
});
