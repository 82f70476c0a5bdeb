import { describe, expect, it } from 'vitest';
import { createScrollRestorer, RESTORE_MAX_FRAMES, type FrameClock, type ScrollArea } from './scroll-restore';

/** A scrolling area whose content grows as rows arrive: the offset is clamped to what exists. */
function area(maxScroll = 10_000) {
  const listeners = new Map<string, Set<() => void>>();
  let top = 0;
  const el = {
    maxScroll,
    get scrollTop() {
      return top;
    },
    set scrollTop(v: number) {
      top = Math.max(0, Math.min(v, el.maxScroll));
    },
    addEventListener: (type: string, l: () => void) => {
      if (!listeners.has(type)) listeners.set(type, new Set());
      listeners.get(type)!.add(l);
    },
    removeEventListener: (type: string, l: () => void) => listeners.get(type)?.delete(l),
    fire: (type: string) => [...(listeners.get(type) ?? [])].forEach((l) => l()),
    listening: () => [...listeners.values()].some((s) => s.size > 0),
  };
  return el satisfies ScrollArea;
}

function frames() {
  let queue: Array<() => void> = [];
  const clock: FrameClock = {
    request: (cb) => queue.push(cb),
    cancel: () => {
      queue = [];
    },
  };
  return {
    clock,
    /** Runs `n` frames, calling `before` ahead of each. */
    run(n: number, before: (i: number) => void = () => undefined) {
      for (let i = 0; i < n; i++) {
        before(i);
        const now = queue;
        queue = [];
        now.forEach((cb) => cb());
      }
    },
    pending: () => queue.length,
  };
}

describe('scroll restoration', () => {
  it('gives each history entry its own offset, and a new entry starts at the top', () => {
    const el = area();
    const f = frames();
    const r = createScrollRestorer(el, f.clock);
    r.enter('a');
    el.scrollTop = 800;
    r.record();
    r.enter('b');
    expect(el.scrollTop).toBe(0);
    r.enter('a');
    expect(el.scrollTop).toBe(800);
  });

  it('holds the offset while rows arrive a few frames later, then stops once it held', () => {
    const el = area();
    const f = frames();
    const r = createScrollRestorer(el, f.clock);
    r.enter('list');
    el.scrollTop = 1200;
    r.record();
    r.enter('other');

    el.maxScroll = 0; // the list has not loaded yet
    r.enter('list');
    expect(el.scrollTop).toBe(0);
    f.run(3, (i) => (el.maxScroll = i === 2 ? 5000 : 300 * i));
    expect(el.scrollTop).toBe(1200);
    f.run(6);
    expect(f.pending()).toBe(0);
    expect(el.listening()).toBe(false);
  });

  it('gives up after 60 frames when the content never gets long enough', () => {
    const el = area(100);
    const f = frames();
    const r = createScrollRestorer(el, f.clock);
    r.enter('a');
    el.maxScroll = 10_000;
    el.scrollTop = 900;
    r.record();
    r.enter('b');
    el.maxScroll = 100;
    r.enter('a');
    f.run(RESTORE_MAX_FRAMES - 1);
    expect(f.pending()).toBe(1);
    f.run(1);
    expect(f.pending()).toBe(0);
  });

  it.each(['wheel', 'pointerdown', 'keydown', 'touchstart'])('lets the user’s %s win', (type) => {
    const el = area();
    const f = frames();
    const r = createScrollRestorer(el, f.clock);
    r.enter('a');
    el.scrollTop = 700;
    r.record();
    r.enter('b');
    el.maxScroll = 0;
    r.enter('a');
    f.run(2);
    el.fire(type);
    el.maxScroll = 5000;
    el.scrollTop = 40; // the user's own scroll
    f.run(5);
    expect(el.scrollTop).toBe(40);
  });
});
