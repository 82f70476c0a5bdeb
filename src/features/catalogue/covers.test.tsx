// @vitest-environment happy-dom
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Paged, Track } from '../../api/records';
import { CatalogueApiContext, type CatalogueApi } from './catalogue-api';
import { mixHex, parseHex, validHex } from './colour';
import { CuratedMark, EntityCover } from './components/entity-cover';
import { chooseCover, coversFromTracks, curatedColours, needsTrackCovers, type CoverEntity } from './covers';
import { setViewerId } from './ports';

afterEach(() => {
  cleanup();
  setViewerId(null);
  vi.useRealTimers();
  document.documentElement.removeAttribute('data-reduce-effects');
});

describe('colour helpers', () => {
  it.each([
    ['#abc', [170, 187, 204]],
    ['A62440', [166, 36, 64]],
    ['#12345', [41, 41, 41]],
    ['red', [41, 41, 41]],
    [null, [41, 41, 41]],
  ] as const)('parses %j', (input, rgb) => {
    expect(parseHex(input)).toEqual(rgb);
  });

  it.each([
    ['abc', '#abc'],
    ['#A62440', '#A62440'],
    ['#abcd', undefined],
    ['rgb(1,2,3)', undefined],
    [42, undefined],
  ] as const)('validates %j', (input, out) => {
    expect(validHex(input)).toBe(out);
  });

  it('mixes per channel with rounding and writes lower-case hex', () => {
    expect(mixHex('#ffffff', '#000000', 0.6)).toBe('#999999');
    expect(mixHex('#A62440', '#000', 0.5)).toBe('#531220');
    expect(mixHex('#fff', '#fff', 2)).toBe('#ffffff'); // clamped
  });

  it('gives a curated badge without a hex colour the dark grey', () => {
    expect(curatedColours('not a colour')).toEqual({ colour: '#292929', fill: '#191919' });
    expect(curatedColours('fff').colour).toBe('#fff');
  });
});

const mine = { id: '1001' };
const playlist = (fields: Partial<CoverEntity> = {}): CoverEntity => ({ type: 'playlist', id: 'pl-51', user: mine, ...fields });
const four = ['a', 'b', 'c', 'd'];

describe('cover choice', () => {
  it.each<[string, CoverEntity, string[], ReturnType<typeof chooseCover>]>([
    ['four images win over the picture', playlist({ image: 'own', images: [...four, 'e'] }), [], { kind: 'mosaic', images: four }],
    ['empty images do not count', playlist({ image: 'own', images: ['a', null, '', 'b', 'c'] }), [], { kind: 'picture', src: 'own' }],
    ['four track covers make a mosaic', playlist({ images: ['x', 'y'] }), four, { kind: 'mosaic', images: four }],
    ['fewer covers: the first cover', playlist({ images: ['x', 'y'] }), ['c1'], { kind: 'picture', src: 'c1' }],
    ['no covers: the first image', playlist({ images: ['x', 'y'] }), [], { kind: 'picture', src: 'x' }],
    ['nothing at all', playlist({ images: null }), [], { kind: 'none' }],
    ['an album shows its picture', { type: 'album', id: 1, image: 'al', images: four }, [], { kind: 'picture', src: 'al' }],
    ['a track without a picture', { type: 'track', id: 1 }, four, { kind: 'none' }],
  ])('%s', (_, entity, covers, expected) => {
    expect(chooseCover(entity, covers)).toEqual(expected);
  });

  it.each<[string, CoverEntity, boolean]>([
    ['own without picture and two images', playlist({ images: ['x', 'y'] }), true],
    ['own with a picture', playlist({ image: 'p' }), false],
    ['own with four images', playlist({ images: four }), false],
    ['another user’s', playlist({ user: { id: 2001 } }), false],
    ['own, the owner id a number', playlist({ user: { id: 1001 } }), true],
    ['no owner', playlist({ user: null }), false],
  ])('needs track covers: %s', (_, entity, needs) => {
    expect(needsTrackCovers(entity, '1001')).toBe(needs);
  });

  it('takes each track’s picture, else its album’s, skipping empty and repeated ones, up to four', () => {
    const tracks = [{ image: 'a' }, { image: '', album: { image: 'b' } }, { image: 'a' }, { album: null }, { image: 'c' }, { image: 'd' }, { image: 'e' }];
    expect(coversFromTracks(tracks)).toEqual(['a', 'b', 'c', 'd']);
  });
});

// An intersection observer the test drives: `show()` reports every watched element visible.
class FakeObserver {
  static all: FakeObserver[] = [];
  targets: Element[] = [];
  constructor(private readonly cb: IntersectionObserverCallback) {
    FakeObserver.all.push(this);
  }
  observe(el: Element) {
    this.targets.push(el);
  }
  disconnect() {
    this.targets = [];
  }
  static show() {
    for (const o of FakeObserver.all) o.cb(o.targets.map((target) => ({ target, isIntersecting: true }) as IntersectionObserverEntry), o as never);
  }
}

describe('EntityCover', () => {
  let tracksCalls: number;
  let answer: Paged<Track>;
  const api: CatalogueApi = {
    playlistTracks: async () => {
      tracksCalls++;
      return answer;
    },
  };
  const wrap = (node: ReactNode) => (
    <QueryClientProvider client={new QueryClient()}>
      <CatalogueApiContext value={api}>{node}</CatalogueApiContext>
    </QueryClientProvider>
  );

  beforeEach(() => {
    tracksCalls = 0;
    FakeObserver.all = [];
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    setViewerId(1001);
    answer = { data: ['t1', 't2', 't3', 't4'].map((image, i) => ({ type: 'track', id: String(i), image })) };
  });
  afterEach(() => vi.unstubAllGlobals());

  it('makes an own playlist’s mosaic from its tracks once it has been on screen', async () => {
    const { container } = render(wrap(<EntityCover entity={playlist({ images: ['x', 'y'] })} size={168} radius={10} />));
    expect(container.querySelector('img')!.getAttribute('src')).toBe('x');
    expect(tracksCalls).toBe(0);
    await act(async () => FakeObserver.show());
    await vi.waitFor(() => expect(container.querySelectorAll('.cover-mosaic img')).toHaveLength(4));
    expect(tracksCalls).toBe(1);
  });

  it('shows the first track cover when the first page holds fewer than four', async () => {
    answer = { data: [{ type: 'track', id: '1', image: 't1' }, { type: 'track', id: '2', image: 't1' }] };
    const { container } = render(wrap(<EntityCover entity={playlist({ images: ['x', 'y'] })} size={168} radius={10} />));
    await act(async () => FakeObserver.show());
    await vi.waitFor(() => expect(container.querySelector('img')!.getAttribute('src')).toBe('t1'));
    expect(container.querySelector('.cover-mosaic')).toBeNull();
  });

  it('never asks for another user’s playlist’s tracks', async () => {
    render(wrap(<EntityCover entity={playlist({ user: { id: 2001 } })} size={168} radius={10} />));
    await act(async () => FakeObserver.show());
    expect(FakeObserver.all).toHaveLength(0);
    expect(tracksCalls).toBe(0);
  });

  it.each([
    [168, '.curated-band', true],
    [40, '.curated-bar', false],
  ])('draws the curated badge of a %i px cover', (size, part, mark) => {
    const { container } = render(<EntityCover entity={{ type: 'playlist', id: 'pl-1', is_curated: true, image: 'p', image_color: '#A62440' }} size={size} radius={6} />);
    const badge = container.querySelector<HTMLElement>(part)!;
    expect(badge.style.getPropertyValue('--curated-colour')).toBe('#A62440');
    expect(container.querySelector('.curated-mark') !== null).toBe(mark);
  });

  it('puts no mark on an empty curated cover', () => {
    const { container } = render(<EntityCover entity={{ type: 'playlist', id: 'pl-1', is_curated: true }} size={168} radius={10} />);
    expect(container.querySelector('.curated-band')).not.toBeNull();
    expect(container.querySelector('.curated-mark')).toBeNull();
  });

  it('draws users round with the person placeholder', () => {
    const { container } = render(<EntityCover entity={{ type: 'user', id: 'u1' }} size={40} radius={6} />);
    const img = container.querySelector('.img')!;
    expect(img.classList.contains('round')).toBe(true);
    expect(img.querySelector('.icon')).not.toBeNull();
  });
});

describe('curated mark animation', () => {
  const turn = () => document.documentElement.getAttribute('data-curated-turn');

  it('runs one schedule for every mark and stops with the last one', () => {
    vi.useFakeTimers();
    const marks = [render(<CuratedMark />), render(<CuratedMark />), render(<CuratedMark />)];
    vi.advanceTimersByTime(4399);
    expect(turn()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(turn()).toBe('spark');
    marks[0]!.unmount();
    marks[1]!.unmount();
    vi.advanceTimersByTime(3040);
    expect(turn()).toBeNull();
    vi.advanceTimersByTime(4960);
    expect(turn()).toBe('spark');
    marks[2]!.unmount();
    expect(turn()).toBeNull();
    vi.advanceTimersByTime(20_000);
    expect(turn()).toBeNull();
  });

  it('keeps the logo with reduce-effects on', () => {
    vi.useFakeTimers();
    document.documentElement.setAttribute('data-reduce-effects', 'true');
    const mark = render(<CuratedMark />);
    for (let i = 0; i < 5; i++) {
      vi.advanceTimersByTime(4400);
      expect(turn()).toBeNull();
    }
    document.documentElement.removeAttribute('data-reduce-effects');
    vi.advanceTimersByTime(4400);
    expect(turn()).toBe('spark');
    mark.unmount();
  });
});
