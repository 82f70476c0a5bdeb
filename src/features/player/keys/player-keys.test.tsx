// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialLayout, layoutStore } from '../../../shell/layout/layout-store';
import { registerOverlay } from '../../../shell/overlays';
import { setPlayerTargets } from '../components/player-context';
import { playerHarness, settle, track, type PlayerHarness } from '../testing/player-harness';
import { createPlayerShortcutHandler, installPlayerKeys, mapPlayerKey, type PlayerAction } from './player-keys';

const key = (code: string, mods: Partial<Record<'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey', boolean>> = {}) => ({
  code,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe('mapPlayerKey', () => {
  it.each([
    ['Space', {}, 'play-pause'],
    ['KeyM', {}, 'mute'],
    ['ArrowRight', { ctrlKey: true }, 'next'],
    ['ArrowLeft', { ctrlKey: true }, 'previous'],
    ['ArrowUp', { ctrlKey: true }, 'volume-up'],
    ['ArrowDown', { ctrlKey: true }, 'volume-down'],
    ['ArrowRight', { shiftKey: true }, 'seek-forward'],
    ['ArrowLeft', { shiftKey: true }, 'seek-back'],
    ['KeyL', { ctrlKey: true }, 'queue'],
    ['KeyY', { ctrlKey: true }, 'lyrics'],
    ['F11', {}, 'full-player'],
    ['ArrowRight', {}, null],
    ['ArrowLeft', { altKey: true }, null],
    ['ArrowRight', { ctrlKey: true, shiftKey: true }, null],
    ['ArrowRight', { ctrlKey: true, altKey: true }, null],
    ['Space', { metaKey: true }, null],
    ['Space', { shiftKey: true }, null],
  ] as const)('%s %j → %s', (code, mods, action) => {
    expect(mapPlayerKey(key(code, mods), false, false)).toBe(action);
  });

  it.each([
    ['Space', {}, null],
    ['KeyM', {}, null],
    ['ArrowRight', { ctrlKey: true }, null],
    ['ArrowRight', { shiftKey: true }, null],
    ['KeyL', { ctrlKey: true }, 'queue'],
  ] as const)('typing in a field: %s %j → %s', (code, mods, action) => {
    expect(mapPlayerKey(key(code, mods), true, false)).toBe(action);
  });

  it('leaves Space to a control reached by keyboard', () => {
    expect(mapPlayerKey(key('Space'), false, true)).toBeNull();
  });
});

describe('installPlayerKeys', () => {
  const handled: PlayerAction[] = [];
  let off: () => void;
  beforeEach(() => {
    handled.length = 0;
    off = installPlayerKeys((a) => handled.push(a));
  });
  afterEach(() => {
    off();
    document.body.innerHTML = '';
  });
  const press = (init: KeyboardEventInit, at: EventTarget = document.body) => {
    const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    at.dispatchEvent(e);
    return e;
  };

  it('reads the physical key, so a Persian layout works, and prevents the default', () => {
    // The key in M's place types "پ" on a Persian layout; the code stays KeyM.
    const e = press({ code: 'KeyM', key: 'پ' });
    press({ code: 'Space', key: ' ' });
    expect(handled).toEqual(['mute', 'play-pause']);
    expect(e.defaultPrevented).toBe(true);
    // The letter alone, without the code, is nothing.
    press({ key: 'm' });
    expect(handled).toHaveLength(2);
    // F11 whose browser meaning was cancelled earlier still opens the full player.
    const cancel = (e: Event) => e.preventDefault();
    window.addEventListener('keydown', cancel, { capture: true });
    press({ code: 'F11', key: 'F11' });
    window.removeEventListener('keydown', cancel, { capture: true });
    expect(handled).toEqual(['mute', 'play-pause', 'full-player']);
  });

  it('ignores keys typed into a field but not into a checkbox', () => {
    document.body.innerHTML = '<input id="q" type="search"><input id="c" type="checkbox"><div id="e" contenteditable="true"></div>';
    for (const id of ['q', 'e']) {
      const el = document.getElementById(id)!;
      el.focus();
      const e = press({ code: 'Space', key: ' ' }, el);
      press({ code: 'ArrowRight', ctrlKey: true }, el);
      expect(e.defaultPrevented).toBe(false);
    }
    expect(handled).toEqual([]);
    const box = document.getElementById('c')!;
    box.focus();
    press({ code: 'KeyM' }, box);
    expect(handled).toEqual(['mute']);
  });

  it('repeats only seeking and the volume; a modal lets only play/pause through', () => {
    press({ code: 'ArrowRight', ctrlKey: true, repeat: true });
    press({ code: 'ArrowUp', ctrlKey: true, repeat: true });
    press({ code: 'ArrowRight', shiftKey: true, repeat: true });
    expect(handled).toEqual(['volume-up', 'seek-forward']);
    handled.length = 0;
    document.body.innerHTML = '<div role="dialog" aria-modal="true"></div>';
    press({ code: 'KeyM' });
    press({ code: 'Space' });
    expect(handled).toEqual(['play-pause']);
  });
});

describe('createPlayerShortcutHandler', () => {
  let h: PlayerHarness;
  let width = 1440;
  let run: (a: PlayerAction) => void;
  beforeEach(async () => {
    vi.useFakeTimers();
    h = playerHarness();
    layoutStore.setState({ ...initialLayout });
    run = createPlayerShortcutHandler({ player: h.ops, playhead: h.playhead, width: () => width });
    h.ops().playTracks([track('a'), track('b')], 0, { type: 'playlist', id: 'p' });
    await settle();
    h.engine.dur = 200;
    h.engine.emit('playing');
  });
  afterEach(() => {
    h.player.dispose();
    setPlayerTargets({ openFullPlayer: undefined });
    vi.useRealTimers();
  });

  it.each([
    [4, 'seek-back', 0],
    [50, 'seek-back', 40],
    [50, 'seek-forward', 60],
    [195, 'seek-forward', 200],
  ] as const)('at %d s, %s seeks to %d', (at, action, to) => {
    h.engine.at(at);
    run(action);
    expect(h.engine.pos).toBe(to);
  });

  it.each([
    [0.95, 'volume-up', 1],
    [0.05, 'volume-down', 0],
    [0.3, 'volume-up', 0.4],
    [0.7, 'volume-down', 0.6],
  ] as const)('from %d, %s gives %d', (from, action, to) => {
    h.ops().setVolume(from);
    run(action);
    expect(h.ops().volume).toBe(to);
  });

  it('play-pause, next, previous and mute run the player', () => {
    run('play-pause');
    expect(h.status()).toBe('paused');
    run('next');
    expect(h.current()!.id).toBe('b');
    run('previous');
    expect(h.current()!.id).toBe('a');
    run('mute');
    expect(h.ops().volume).toBe(0);
  });

  it('queue and lyrics show the panel tab, and hide it when it is already shown', () => {
    run('queue');
    expect(layoutStore.getState()).toMatchObject({ panelTab: 'queue', panelOpen: true });
    run('queue');
    expect(layoutStore.getState().panelOpen).toBe(false);
    width = 900;
    run('lyrics');
    expect(layoutStore.getState()).toMatchObject({ panelTab: 'lyrics', overlayOpen: true });
    width = 1440;
  });

  it('full-player opens with a queue and closes an open one; the shorts viewer keeps its keys', () => {
    const openFullPlayer = vi.fn();
    setPlayerTargets({ openFullPlayer });
    run('full-player');
    expect(openFullPlayer).toHaveBeenCalledTimes(1);

    const shorts = registerOverlay('shorts', { isOpen: () => true, subscribe: () => () => undefined, close: () => undefined });
    try {
      run('next');
      run('full-player');
      expect(h.current()!.id).toBe('a');
      expect(openFullPlayer).toHaveBeenCalledTimes(1);
      run('play-pause');
      expect(h.status()).toBe('paused');
    } finally {
      shorts();
    }
  });
});
