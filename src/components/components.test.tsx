// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  ArtistPageSkeleton,
  EntityPageSkeleton,
  loadState,
  Modal,
  OfflineState,
  ProfilePageSkeleton,
  ScreenBoundary,
  skeletonWidth,
  TrackPageSkeleton,
} from '.';
import { nextFocus } from './focus';

afterEach(cleanup);

function Harness({ busy = false, dismissible = true, body = <input aria-label="name" />, footer }: {
  busy?: boolean;
  dismissible?: boolean;
  body?: React.ReactNode;
  footer?: React.ReactNode;
}) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>open</button>
      <Modal title="پخش" open={open} busy={busy} dismissible={dismissible} cancel="انصراف" footer={footer} onClose={() => setOpen(false)}>
        {body}
      </Modal>
    </>
  );
}

const press = (key: string, shiftKey = false) =>
  fireEvent.keyDown(document.activeElement ?? document.body, { key, shiftKey });

describe('Modal', () => {
  it('focuses the first input, traps Tab both ways and returns focus to the opener', () => {
    render(<Harness />);
    const opener = screen.getByText('open');
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole('dialog', { name: 'پخش' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(screen.getByLabelText('name'));
    const order = [screen.getByLabelText('بستن'), screen.getByLabelText('name'), screen.getByText('انصراف')];
    press('Tab');
    expect(document.activeElement).toBe(order[2]);
    press('Tab');
    expect(document.activeElement).toBe(order[0]);
    press('Tab', true);
    expect(document.activeElement).toBe(order[2]);
    press('Escape');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('keeps focus on itself when nothing inside can take it', () => {
    render(<Harness dismissible={false} body={<p>متن</p>} />);
    fireEvent.click(screen.getByText('open'));
    // Only the cancel pill is focusable; make it unreachable.
    (screen.getByText('انصراف') as HTMLButtonElement).disabled = true;
    const dialog = screen.getByRole('dialog');
    dialog.focus();
    press('Tab');
    expect(document.activeElement).toBe(dialog);
  });

  it('ignores Escape and the backdrop while busy, and Escape never reaches the page', () => {
    const outside = vi.fn();
    window.addEventListener('keydown', outside);
    const { rerender } = render(<Harness />);
    fireEvent.click(screen.getByText('open'));
    rerender(<Harness busy />);
    press('Escape');
    fireEvent.click(document.querySelector('.modal-backdrop')!);
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect((screen.getByLabelText('بستن') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('status').textContent).toBe('در حال انجام…');
    expect(outside).not.toHaveBeenCalled();
    rerender(<Harness />);
    fireEvent.click(document.querySelector('.modal-backdrop')!);
    expect(screen.queryByRole('dialog')).toBeNull();
    window.removeEventListener('keydown', outside);
  });

  it('keeps the backdrop from taking focus and traps keys sent to the page body', () => {
    const outside = vi.fn();
    window.addEventListener('keydown', outside);
    const { rerender } = render(<Harness />);
    fireEvent.click(screen.getByText('open'));
    rerender(<Harness busy />);
    const backdrop = document.querySelector('.modal-backdrop')!;
    expect(fireEvent.mouseDown(backdrop)).toBe(false);
    fireEvent.click(backdrop);
    // Focus can still end up on the body (the focused control was removed, say).
    (document.activeElement as HTMLElement).blur();
    const onBody = (key: string, shiftKey = false) => fireEvent.keyDown(document.body, { key, shiftKey });
    onBody('Escape');
    expect(screen.getByRole('dialog')).toBeTruthy();
    onBody('Tab', true);
    expect(document.activeElement).toBe(screen.getByLabelText('name'));
    document.body.focus();
    onBody('Tab');
    expect(document.activeElement).toBe(screen.getByLabelText('name'));
    expect(outside).not.toHaveBeenCalled();
    rerender(<Harness />);
    onBody('Escape');
    expect(screen.queryByRole('dialog')).toBeNull();
    onBody('Escape');
    expect(outside).toHaveBeenCalledTimes(1);
    window.removeEventListener('keydown', outside);
  });

  it('lets only the topmost of two open dialogs answer', () => {
    const closed: string[] = [];
    render(
      <>
        <Modal title="a" open onClose={() => closed.push('a')}><button>in a</button></Modal>
        <Modal title="b" open onClose={() => closed.push('b')}><button>in b</button></Modal>
      </>,
    );
    (document.activeElement as HTMLElement).blur();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(closed).toEqual(['b']);
  });

  it('parks focus on the box while busy and gives it back to the button after', () => {
    function Busy() {
      const [busy, setBusy] = useState(false);
      return (
        <Modal title="t" open busy={busy} onClose={() => undefined} footer={<button className="primary-btn" disabled={busy} onClick={() => setBusy(true)}>ذخیره</button>}>
          <button onClick={() => setBusy(false)}>done</button>
        </Modal>
      );
    }
    render(<Busy />);
    const save = screen.getByText('ذخیره');
    save.focus();
    fireEvent.click(save);
    expect(document.activeElement).toBe(screen.getByRole('dialog'));
    act(() => screen.getByText('done').click());
    expect(document.activeElement).toBe(save);
  });
});

describe('focus order', () => {
  const a = document.createElement('button');
  const b = document.createElement('button');
  it.each([
    ['forward from none', null, false, a],
    ['forward wraps', b, false, a],
    ['back from first wraps', a, true, b],
    ['back from none goes last', null, true, b],
  ])('%s', (_n, from, back, to) => {
    expect(nextFocus([a, b], from, back)).toBe(to);
  });
});

describe('states', () => {
  it.each([
    [{ data: [1] }, true, undefined],
    [{ data: undefined, fetchStatus: 'paused', status: 'pending' }, true, 'offline'],
    [{ status: 'error' }, false, 'offline'],
    [{ status: 'error' }, true, 'error'],
    [{ status: 'pending', fetchStatus: 'fetching' }, true, 'loading'],
  ])('loadState(%j, online %s)', (query, online, state) => {
    expect(loadState(query, online)).toBe(state);
  });

  it('offers the downloads only when something was downloaded', () => {
    const retry = vi.fn();
    const { rerender } = render(<MemoryRouter><OfflineState onRetry={retry} /></MemoryRouter>);
    expect(screen.queryByText('دانلودها')).toBeNull();
    fireEvent.click(screen.getByText('تلاش دوباره'));
    expect(retry).toHaveBeenCalled();
    rerender(<MemoryRouter><OfflineState onRetry={retry} hasDownloads /></MemoryRouter>);
    expect(screen.getByText('دانلودها')).toBeTruthy();
    expect(screen.getByText('آهنگهای دانلودشده بدون اینترنت هم پخش میشوند.')).toBeTruthy();
  });

  it('contains a crashing screen until retried or the route changes', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let crash = true;
    function Screen() {
      if (crash) throw new Error('boom');
      return <p>صفحه</p>;
    }
    const { rerender } = render(<ScreenBoundary resetKey="/a"><Screen /></ScreenBoundary>);
    expect(screen.getByRole('alert').textContent).toContain('مشکلی پیش آمد');
    expect(error.mock.calls.some((c) => c[0] === 'screen crashed')).toBe(true);
    crash = false;
    rerender(<ScreenBoundary resetKey="/b"><Screen /></ScreenBoundary>);
    expect(screen.getByText('صفحه')).toBeTruthy();
    crash = true;
    rerender(<ScreenBoundary resetKey="/c"><Screen /></ScreenBoundary>);
    crash = false;
    fireEvent.click(screen.getByText('تلاش دوباره'));
    expect(screen.getByText('صفحه')).toBeTruthy();
    error.mockRestore();
  });

  it.each([
    [0, 1, '62%'],
    [8, 1, '62%'],
    [3, 0.6, '33%'],
    [5, 0.8, '35%'],
  ])('skeletonWidth(%i, %s)', (i, k, w) => {
    expect(skeletonWidth(i, k)).toBe(w);
  });
});

describe('page skeletons', () => {
  it.each([
    ['entity', <EntityPageSkeleton />],
    ['artist', <ArtistPageSkeleton />],
    ['track', <TrackPageSkeleton />],
    ['profile', <ProfilePageSkeleton />],
  ])('%s page announces loading while every shape stays hidden', (_name, page) => {
    const { container } = render(page);
    expect(screen.getByRole('status').textContent).toBe('در حال بارگذاری…');
    const shapes = [...container.querySelectorAll('.skeleton')];
    expect(shapes.length).toBeGreaterThan(0);
    for (const shape of shapes) expect(shape.closest('[aria-hidden="true"]')).not.toBeNull();
  });
});
