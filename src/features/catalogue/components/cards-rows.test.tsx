// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CatalogueEntity, Track } from '../../../api/records';
import { emitAppEvent } from '../../../api/app-events';
import { resetReactions } from '../../reactions';
import { setCataloguePlayer, setShortsOpener, silentPlayer } from '../ports';
import { fakePlayer } from '../testing';
import { entityCard, listItem, type ListContext } from './builders';
import { Card, CompactCard } from './cards';
import { EntityRow } from './entity-row';
import { TrackRow } from './track-row';

let fake: ReturnType<typeof fakePlayer>;
beforeEach(() => {
  fake = fakePlayer();
  setCataloguePlayer(fake.player);
});
afterEach(() => {
  cleanup();
  setCataloguePlayer(silentPlayer);
  setShortsOpener(() => undefined);
  resetReactions();
});

const track = (id: number, fields: Partial<Track> = {}): Track => ({ type: 'track', id, title: `Song ${id}`, artists: [{ name: 'Artist' }], duration: 185, ...fields });

describe('cards', () => {
  it('open on click and Enter, give their menu the event, and keep the play button’s click to itself', () => {
    const onOpen = vi.fn();
    const onMenu = vi.fn();
    const onPlay = vi.fn();
    render(<Card title="Night Drive" subtitle="آلبوم • Artist" onOpen={onOpen} onPlay={onPlay} playTarget={{ track: 1 }} onMenu={onMenu} />);
    const card = screen.getByRole('link');
    fireEvent.click(card);
    fireEvent.keyDown(card, { key: 'Enter' });
    const menu = fireEvent.contextMenu(card);
    expect(onOpen).toHaveBeenCalledTimes(2);
    expect(onMenu).toHaveBeenCalledTimes(1);
    expect(menu).toBe(false); // the browser's menu is suppressed
    fireEvent.click(screen.getByRole('button', { name: 'پخش' }));
    expect(onPlay).toHaveBeenCalledTimes(1);
    expect(onOpen).toHaveBeenCalledTimes(2);
    expect(card.querySelector('.card-title')!.getAttribute('lang')).toBe('en');
  });

  it('keeps the play button of the current track visible, showing pause while playing, and toggles it', () => {
    fake.set({ status: 'playing', currentTrackId: '1', currentSource: { type: 'album', id: '9' } });
    const onPlay = vi.fn();
    const { container } = render(<CompactCard title="x" onPlay={onPlay} playTarget={{ track: 1 }} />);
    const fab = container.querySelector('.play-fab')!;
    expect(fab.classList.contains('current')).toBe(true);
    expect(fab.getAttribute('aria-label')).toBe('مکث');
    fireEvent.click(fab);
    expect(fake.toggles()).toBe(1);
    expect(onPlay).not.toHaveBeenCalled();
    act(() => fake.set({ status: 'paused' }));
    expect(fab.getAttribute('aria-label')).toBe('پخش');
  });

  it.each([
    ['the same source type and id as text', { type: 'album', id: '9' }, { source: { type: 'album', id: 9 } }, true],
    ['another type', { type: 'playlist', id: '9' }, { source: { type: 'album', id: 9 } }, false],
    ['the current track', { type: 'album', id: '9' }, { track: 1 }, true],
  ] as const)('a target counts as current for %s', (_, currentSource, target, current) => {
    fake.set({ status: 'loading', currentTrackId: '1', currentSource });
    const { container } = render(<Card title="x" onPlay={() => undefined} playTarget={target} />);
    expect(container.querySelector('.play-fab')!.classList.contains('current')).toBe(current);
  });

  it('counts nothing as current while the player is idle', () => {
    fake.set({ status: 'idle', currentTrackId: '1' });
    const { container } = render(<Card title="x" onPlay={() => undefined} playTarget={{ track: 1 }} />);
    expect(container.querySelector('.play-fab.current')).toBeNull();
  });
});

describe('TrackRow', () => {
  it('shows the equaliser in place of the number for the current track, and pause over it', () => {
    fake.set({ status: 'playing', currentTrackId: '5' });
    const { container } = render(<TrackRow track={track(5)} index={2} />);
    const row = screen.getByRole('row');
    expect(row.className).toBe('track-row playing');
    expect(screen.getByRole('img', { name: 'در حال پخش' })).toBeTruthy();
    expect(container.querySelector('.tr-number')).toBeNull();
    expect(container.querySelector('.tr-play')!.getAttribute('aria-label')).toBe('مکث');
    act(() => fake.set({ status: 'paused' }));
    expect(row.classList.contains('paused')).toBe(true);
  });

  it('numbers in Persian digits and writes the duration as m:ss', () => {
    const { container } = render(<TrackRow track={track(5, { duration: 65.7 })} index={11} />);
    expect(container.querySelector('.tr-number')!.textContent).toBe('۱۲');
    expect(container.querySelector('.tr-duration')!.textContent).toBe('۱:۰۵');
  });

  it('plays on a double click or Enter on the row, but a double click on the like toggles twice and plays nothing', () => {
    const onPlay = vi.fn();
    const onToggleLike = vi.fn();
    render(<TrackRow track={track(5)} index={0} onPlay={onPlay} onToggleLike={onToggleLike} />);
    const like = screen.getByRole('button', { name: 'افزودن به علاقهمندیها' });
    fireEvent.click(like);
    fireEvent.click(like);
    fireEvent.doubleClick(like);
    expect(onToggleLike).toHaveBeenCalledTimes(2);
    expect(onPlay).not.toHaveBeenCalled();
    const row = screen.getByRole('row');
    fireEvent.doubleClick(row);
    fireEvent.keyDown(row, { key: 'Enter' });
    expect(onPlay).toHaveBeenCalledTimes(2);
  });

  it('follows the reaction marks: liked from the record, then from events', () => {
    render(<TrackRow track={track(5, { liked: true })} index={0} />);
    expect(screen.getByRole('button', { name: 'حذف از علاقهمندیها' }).classList.contains('on')).toBe(true);
    act(() => emitAppEvent({ kind: 'unlike', type: 'track', id: 5 }));
    expect(screen.getByRole('button', { name: 'افزودن به علاقهمندیها' }).classList.contains('on')).toBe(false);
  });

  it('renders a record with nothing but its id', () => {
    const { container } = render(<TrackRow track={{ type: 'track', id: 'x' }} index={0} numbered={false} showAlbum download="failed" />);
    expect(container.querySelector('.track-row')!.className).toBe('track-row no-index with-album');
    expect(container.querySelector('.tr-duration')!.textContent).toBe('');
    expect(screen.getByRole('img', { name: 'دانلود نشد' })).toBeTruthy();
  });
});

describe('builders', () => {
  const all: CatalogueEntity[] = [track(1), { type: 'album', id: 4, title: 'Album' }, track(2), track(3), { type: 'short', id: 's1' }, { type: 'short', id: 's2' }];
  const context = (fields: Partial<ListContext> = {}): ListContext => ({
    navigate: vi.fn(),
    source: { type: 'home', id: 'trending-tracks' },
    pagination: { path: 'home/trending-tracks', page: 1, hasNext: true },
    ...fields,
  });

  it('plays only the list’s tracks, from the pressed one, with the list’s source and pagination', () => {
    const ctx = context();
    render(<div>{all.map((e, i) => entityCard(e, i, all, ctx))}</div>);
    fireEvent.click(screen.getAllByRole('button', { name: 'پخش' })[1]!);
    expect(fake.plays).toEqual([{ ids: ['1', '2', '3'], index: 1, source: ctx.source, pagination: ctx.pagination }]);
  });

  it('opens entities at their address and shorts in the viewer on the list’s shorts', () => {
    const ctx = context();
    const opened = vi.fn();
    setShortsOpener(opened);
    render(<div>{all.map((e, i) => entityCard(e, i, all, ctx))}</div>);
    const links = screen.getAllByRole('link');
    fireEvent.click(links[1]!);
    fireEvent.click(links[5]!);
    expect(ctx.navigate).toHaveBeenCalledWith('/album/4');
    expect(opened).toHaveBeenCalledWith([all[4], all[5]], 1);
    // Albums and shorts carry no play button.
    expect(links[1]!.querySelector('.play-fab')).toBeNull();
  });

  it('numbers list rows among the tracks only and gives the menu its entity', () => {
    const onMenu = vi.fn();
    const { container } = render(<div>{all.slice(0, 4).map((e, i) => listItem(e, i, all, context({ onMenu })))}</div>);
    expect([...container.querySelectorAll('.tr-number')].map((n) => n.textContent)).toEqual(['۱', '۲', '۳']);
    fireEvent.contextMenu(screen.getByRole('link'));
    expect(onMenu).toHaveBeenCalledWith(all[1], expect.anything());
  });

  it('gives an entity row’s more button the menu without opening the row', () => {
    const onOpen = vi.fn();
    const onMenu = vi.fn();
    render(<EntityRow entity={{ type: 'artist', id: 3, name: 'Shadmehr' }} onOpen={onOpen} onMenu={onMenu} />);
    fireEvent.click(screen.getByRole('button', { name: 'گزینههای بیشتر' }));
    expect(onMenu).toHaveBeenCalledTimes(1);
    expect(onOpen).not.toHaveBeenCalled();
    expect(screen.getByText('هنرمند')).toBeTruthy();
  });
});
