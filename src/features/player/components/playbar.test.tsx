// @vitest-environment happy-dom
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { registerOverlay } from '../../../shell/overlays';
import { playerHarness, settle, track, type PlayerHarness } from '../testing/player-harness';
import { formatClock, volumeIcon } from './format';
import { NowPlayingBar, PlaybarExtras, TransportControls } from './playbar';
import { NowPlayingPanel } from './now-playing-panel';
import { PlayerContext, setPlayerTargets } from './player-context';

let h: PlayerHarness;
beforeEach(() => {
  vi.useFakeTimers();
  h = playerHarness();
});
afterEach(() => {
  cleanup();
  h.player.dispose();
  setPlayerTargets({ openFullPlayer: undefined, toggleMiniWindow: undefined, openAmbient: undefined });
  vi.useRealTimers();
});

function mount() {
  return render(
    <PlayerContext value={h.player}>
      <NowPlayingBar />
      <TransportControls />
      <PlaybarExtras />
    </PlayerContext>,
  );
}

const btn = (name: string) => screen.getByRole('button', { name });
const slider = (name: string) => {
  const el = screen.getByRole('slider', { name });
  el.getBoundingClientRect = () => ({ left: 0, width: 200, top: 0, height: 16, right: 200, bottom: 16, x: 0, y: 0, toJSON: () => '' });
  return el;
};

const song = track('t1', { title: 'Blue Hour', artists: [{ id: 'a1', name: 'Sam' }, { id: 'a2', name: 'سارا' }], image: null });

async function playing(tracks = [song, track('t2', { title: 'دومی' })]) {
  act(() => h.ops().playTracks(tracks, 0, { type: 'playlist', id: 'p' }));
  await act(settle);
  h.engine.dur = 200;
  act(() => {
    h.engine.emit('playing');
  });
}

describe('formatClock and volumeIcon', () => {
  it.each([
    [187, '3:07'],
    [3600, '60:00'],
    [-5, '0:00'],
    [59.9, '0:59'],
    [Number.NaN, '0:00'],
  ])('%d seconds show as %s', (s, text) => expect(formatClock(s)).toBe(text));

  it.each([
    [0, 'volume-off'],
    [1 / 3, 'volume-low'],
    [0.5, 'volume-mid'],
    [2 / 3, 'volume-mid'],
    [0.7, 'volume-high'],
  ])('volume %d draws %s', (v, icon) => expect(volumeIcon(v)).toBe(icon));
});

describe('empty playbar', () => {
  it('shows no track, disables transport and extras, and keeps the volume working', () => {
    const { container } = mount();
    expect(container.querySelector('.now-cover')).toBeNull();
    for (const name of ['پخش تصادفی', 'آهنگ قبلی', 'پخش', 'آهنگ بعدی', 'تکرار', 'تمامصفحه', 'پخشکننده کوچک', 'محافظ صفحه']) {
      expect((btn(name) as HTMLButtonElement).disabled).toBe(true);
    }
    expect(container.querySelector('.seek')!.textContent).toBe('۰:۰۰۰:۰۰');
    fireEvent.click(btn('قطع صدا'));
    expect(h.ops().volume).toBe(0);
    expect(btn('وصل صدا').querySelector('.icon')).not.toBeNull();
  });
});

describe('playbar with a queue', () => {
  it('shows the current track and follows the store', async () => {
    const { container } = mount();
    await playing();
    const title = container.querySelector('.now-title')!;
    expect(title.textContent).toBe('Blue Hour');
    expect(title.getAttribute('lang')).toBe('en');
    expect(container.querySelector('.now-artists')!.textContent).toBe('Sam، سارا');
    expect(btn('مکث')).toBeTruthy();
    expect(container.querySelector('.seek')!.textContent).toBe('۰:۰۰۳:۲۰');

    act(() => h.engine.at(187));
    expect(container.querySelector('.seek-time.elapsed')!.textContent).toBe('۳:۰۷');

    act(() => h.ops().next());
    expect(container.querySelector('.now-title')!.textContent).toBe('دومی');
    expect(container.querySelector('.now-title')!.hasAttribute('lang')).toBe(false);
    expect(container.querySelector('.play-main')!.className).toBe('play-main busy');

    act(() => h.player.usePlayer.setState({ status: 'reconnecting' }));
    expect(container.querySelector('.now-artists')!.textContent).toBe('در حال اتصال دوباره…');
    expect(btn('پخش')).toBeTruthy();
  });

  it('buttons run their operations', async () => {
    mount();
    await playing();
    const ops = h.ops();
    const calls: Record<string, ReturnType<typeof vi.spyOn>> = {};
    for (const op of ['toggleShuffle', 'previous', 'toggle', 'next', 'cycleRepeat'] as const) {
      calls[op] = vi.spyOn(ops, op);
    }
    // The operations are read at click time, so the spies on the current state are what run.
    h.player.usePlayer.setState({ ...ops });
    fireEvent.click(btn('پخش تصادفی'));
    fireEvent.click(btn('آهنگ قبلی'));
    fireEvent.click(btn('مکث'));
    fireEvent.click(btn('آهنگ بعدی'));
    fireEvent.click(btn('تکرار'));
    for (const spy of Object.values(calls)) expect(spy).toHaveBeenCalledTimes(1);
  });

  it('shows shuffle and repeat as pressed and the repeat-once icon', async () => {
    mount();
    await playing();
    act(() => h.ops().toggleShuffle());
    expect(btn('پخش تصادفی').className).toBe('icon-btn on');
    expect(btn('پخش تصادفی').getAttribute('aria-pressed')).toBe('true');
    act(() => h.ops().cycleRepeat());
    act(() => h.ops().cycleRepeat());
    expect(h.ops().queue!.repeat).toBe('track');
    expect(btn('تکرار').className).toBe('icon-btn on');
  });

  it('the seek bar previews the dragged time and seeks once on release', async () => {
    const { container } = mount();
    await playing();
    const seek = vi.spyOn(h.ops(), 'seek');
    h.player.usePlayer.setState({ seek });
    const bar = slider('زمان پخش');
    fireEvent.pointerDown(bar, { clientX: 50, pointerId: 1 });
    fireEvent.pointerMove(bar, { clientX: 100, pointerId: 1 });
    expect(container.querySelector('.seek-time.elapsed')!.textContent).toBe('۱:۴۰');
    expect(seek).not.toHaveBeenCalled();
    fireEvent.pointerUp(bar, { clientX: 150, pointerId: 1 });
    expect(seek).toHaveBeenCalledTimes(1);
    expect(seek).toHaveBeenCalledWith(150);
    expect(h.engine.pos).toBe(150);
  });

  it('the volume slider sets the volume live and saves it once after the drag', async () => {
    const { container } = mount();
    const bar = slider('صدا');
    fireEvent.pointerDown(bar, { clientX: 100, pointerId: 1 });
    expect(h.ops().volume).toBe(0.5);
    fireEvent.pointerMove(bar, { clientX: 40, pointerId: 1 });
    expect(h.ops().volume).toBe(0.2);
    expect(h.engine.volume).toBe(0.2);
    expect(container.querySelector('.volume .icon-btn')!.getAttribute('aria-label')).toBe('قطع صدا');
    fireEvent.pointerUp(bar, { clientX: 0, pointerId: 1 });
    expect(h.ops().volume).toBe(0);
    expect(btn('وصل صدا')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(600));
    const saved = h.savesOf('volume');
    expect(saved).toHaveLength(1);
    expect(JSON.parse(saved[0]!).volume).toBe(0);
  });

  it('extras open what other features registered and show the full player as open', async () => {
    const openFullPlayer = vi.fn();
    const toggleMiniWindow = vi.fn();
    setPlayerTargets({ openFullPlayer, toggleMiniWindow });
    const { container } = mount();
    await playing();
    expect((btn('محافظ صفحه') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(btn('تمامصفحه'));
    fireEvent.click(btn('پخشکننده کوچک'));
    expect(openFullPlayer).toHaveBeenCalledTimes(1);
    expect(toggleMiniWindow).toHaveBeenCalledTimes(1);
    expect(container.querySelector('.now-cover')!.className).toBe('now-cover vt-cover');

    let open = true;
    const close = vi.fn(() => (open = false));
    const off = registerOverlay('fullPlayer', { isOpen: () => open, subscribe: () => () => undefined, close });
    try {
      act(() => setPlayerTargets({}));
      expect(container.querySelector('.now-cover')!.className).toBe('now-cover');
      fireEvent.click(btn('خروج از تمامصفحه'));
      expect(close).toHaveBeenCalledTimes(1);
    } finally {
      act(off);
    }
  });
});

describe('now-playing panel', () => {
  function mountPanel(details: Record<string, { name: string; bio?: string }>) {
    const client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } });
    for (const [id, d] of Object.entries(details)) client.setQueryData(['artist', id], { id, type: 'artist', ...d });
    return render(
      <QueryClientProvider client={client}>
        <PlayerContext value={h.player}>
          <NowPlayingPanel />
        </PlayerContext>
      </QueryClientProvider>,
    );
  }

  it('is empty without a track and shows the current one with its actions', async () => {
    const { container } = mountPanel({ a: { name: 'Ali', bio: '  ' }, a1: { name: 'Sam' }, a2: { name: 'سارا', bio: 'خواننده' } });
    expect(container.innerHTML).toBe('');
    await playing([track('v', { title: 'ویدیو', has_video: true, liked: true, artists: [{ id: 'a', name: 'Ali' }] }), song]);
    expect(container.querySelector('.np h2')!.textContent).toBe('ویدیو');
    expect(btn('حذف از علاقهمندیها').className).toBe('icon-btn like-btn on');
    expect(btn('پخش موزیکویدیو')).toBeTruthy();
    expect((btn('گزینههای بیشتر') as HTMLButtonElement).disabled).toBe(true);
    // One artist: no arrows or dots, and an empty bio is hidden.
    expect(container.querySelector('.artist-card')!.className).toBe('artist-card');
    expect(container.querySelector('.artist-card-bio, .artist-card-dots, .artist-card-arrow')).toBeNull();

    act(() => h.ops().next());
    expect(screen.queryByRole('button', { name: 'پخش موزیکویدیو' })).toBeNull();
    expect(container.querySelector('.artist-card')!.className).toBe('artist-card several');
    expect(container.querySelector('.artist-card-name')!.textContent).toBe('Sam');
    // Several artists: the bio box stays, the arrows cycle and the dots select.
    expect(container.querySelector('.artist-card-bio')!.textContent).toBe('');
    fireEvent.click(btn('هنرمند بعدی'));
    expect(container.querySelector('.artist-card-name')!.textContent).toBe('سارا');
    expect(container.querySelector('.artist-card-bio')!.textContent).toBe('خواننده');
    fireEvent.click(btn('هنرمند بعدی'));
    expect(container.querySelector('.artist-card-name')!.textContent).toBe('Sam');
    fireEvent.click(btn('هنرمند قبلی'));
    const dot = (name: string) => within(container.querySelector('.artist-card-dots')!).getByRole('button', { name });
    expect(dot('سارا').getAttribute('aria-current')).toBe('true');
    fireEvent.click(dot('Sam'));
    expect(dot('Sam').className).toBe('on');
    expect(container.querySelector('.artist-card-name')!.textContent).toBe('Sam');
  });
});
