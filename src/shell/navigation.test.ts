import { afterEach, describe, expect, it, vi } from 'vitest';
import { createNavigation, type NavigationRouter } from './navigation';
import { registerOverlay, type OverlayName } from './overlays';
import { sameEntityPath } from './router/entity-path';

function fakeRouter(pathname = '/', search = '') {
  const calls: Array<[string | number, { replace?: boolean } | undefined]> = [];
  const router: NavigationRouter = {
    navigate: (to, options) => {
      calls.push([to, options]);
      if (typeof to === 'string') {
        const [p, q = ''] = to.split('?');
        router.state.location = { pathname: p!, search: q ? `?${q}` : '' };
      }
    },
    state: { location: { pathname, search } },
  };
  return { router, calls };
}

const removals: Array<() => void> = [];
afterEach(() => {
  while (removals.length) removals.pop()!();
});

/** A fake overlay that records what was done to it. */
function overlay(name: OverlayName, open: boolean, log: string[], withBack = false) {
  const state = { open };
  const listeners = new Set<() => void>();
  removals.push(
    registerOverlay(name, {
      isOpen: () => state.open,
      subscribe: (l) => {
        listeners.add(l);
        return () => listeners.delete(l);
      },
      close: () => {
        if (state.open) log.push(`close ${name}`);
        state.open = false;
      },
      back: withBack ? () => log.push(`back ${name}`) : undefined,
    }),
  );
  return state;
}

describe('leaving overlays', () => {
  it('closes the full player inside a view transition and runs the action in the same step', () => {
    const log: string[] = [];
    overlay('fullPlayer', true, log);
    overlay('shorts', false, log);
    const transition = vi.fn((update: () => void) => {
      log.push('transition');
      update();
    });
    const nav = createNavigation(() => fakeRouter().router, transition);
    nav.leaveOverlaysThen(() => log.push('action'));
    expect(log).toEqual(['transition', 'close fullPlayer', 'action']);
  });

  it('closes both at once without a transition when the shorts viewer is open', () => {
    const log: string[] = [];
    overlay('fullPlayer', true, log);
    overlay('shorts', true, log);
    const transition = vi.fn();
    createNavigation(() => fakeRouter().router, transition).leaveOverlaysThen(() => log.push('action'));
    expect(transition).not.toHaveBeenCalled();
    expect(log).toEqual(['close fullPlayer', 'close shorts', 'action']);
  });

  it('runs the action alone when nothing is open or nothing is registered', () => {
    const action = vi.fn();
    const transition = vi.fn();
    createNavigation(() => fakeRouter().router, transition).leaveOverlaysThen(action);
    expect(action).toHaveBeenCalledOnce();
    expect(transition).not.toHaveBeenCalled();
  });
});

describe('goBack', () => {
  it.each([
    ['closes only the shorts viewer', { shorts: true, fullPlayer: true }, ['close shorts'], []],
    ['steps back inside the full player', { shorts: false, fullPlayer: true }, ['back fullPlayer'], []],
    ['goes back in history otherwise', { shorts: false, fullPlayer: false }, [], [-1]],
  ])('%s', (_name, open, expectedLog, expectedNav) => {
    const log: string[] = [];
    overlay('shorts', open.shorts, log);
    overlay('fullPlayer', open.fullPlayer, log, true);
    const { router, calls } = fakeRouter();
    createNavigation(() => router).goBack();
    expect(log).toEqual(expectedLog);
    expect(calls.map(([to]) => to)).toEqual(expectedNav);
  });
});

describe('openEntityPath', () => {
  it.each([
    ['the same track with a slug after its id', '/track/12', '/track/12-some-title', false],
    ['the same album id, both slugged', '/album/7-a', '/album/7-b', false],
    ['a playlist id is the whole segment', '/playlist/5-a', '/playlist/5-b', true],
    ['a user id is the whole segment', '/user/ali', '/user/ali', false],
    ['another type with the same id', '/album/12', '/track/12', true],
    ['a deeper path', '/track/12/lyrics', '/track/12', true],
    ['a screen that is not an entity', '/search', '/track/12', true],
  ])('%s', (_name, current, target, navigates) => {
    const { router, calls } = fakeRouter(current);
    createNavigation(() => router).openEntityPath(target);
    expect(calls).toEqual(navigates ? [[target, undefined]] : []);
  });

  it('leaves the full player first, also when the entity is already shown', () => {
    const log: string[] = [];
    overlay('fullPlayer', true, log);
    const { router, calls } = fakeRouter('/track/9');
    createNavigation(() => router, (update) => update()).openEntityPath('/track/9-x');
    expect(log).toEqual(['close fullPlayer']);
    expect(calls).toEqual([]);
  });

  it('ignores a query when comparing', () => {
    expect(sameEntityPath('/artist/3?tab=albums', '/artist/3')).toBe(true);
  });
});
