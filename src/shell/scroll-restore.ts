// Scroll restoration of the content area: each history entry remembers its offset, and going
// back to an entry puts the offset back, holding it while the screen's rows arrive over the
// next frames. The user's own wheel, press, key or touch ends the holding at once.
import { useLayoutEffect, useRef, type RefObject } from 'react';

/** Frames to keep re-applying the offset, and how many unchanged frames count as settled. */
export const RESTORE_MAX_FRAMES = 60;
export const RESTORE_SETTLED_FRAMES = 6;
const USER_EVENTS = ['wheel', 'pointerdown', 'keydown', 'touchstart'] as const;

export interface ScrollArea {
  scrollTop: number;
  addEventListener(type: string, listener: () => void, options?: AddEventListenerOptions): void;
  removeEventListener(type: string, listener: () => void): void;
}

export interface FrameClock {
  request(callback: () => void): number;
  cancel(handle: number): void;
}

const browserFrames: FrameClock = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
};

export interface ScrollRestorer {
  /** Records the area's current offset under the current entry. */
  record(): void;
  /** The route moved to the entry `key`: its offset (0 when none) is applied at once. */
  enter(key: string): void;
  dispose(): void;
}

export function createScrollRestorer(area: ScrollArea, frames: FrameClock = browserFrames): ScrollRestorer {
  const offsets = new Map<string, number>();
  let current: string | null = null;
  let stopHolding: (() => void) | null = null;

  const hold = (target: number) => {
    let frame = 0;
    let settled = 0;
    let handle = 0;
    const stop = () => {
      frames.cancel(handle);
      for (const type of USER_EVENTS) area.removeEventListener(type, stop);
      if (stopHolding === stop) stopHolding = null;
    };
    const tick = () => {
      frame += 1;
      if (area.scrollTop === target) settled += 1;
      else {
        settled = 0;
        area.scrollTop = target;
      }
      if (frame >= RESTORE_MAX_FRAMES || settled >= RESTORE_SETTLED_FRAMES) stop();
      else handle = frames.request(tick);
    };
    for (const type of USER_EVENTS) area.addEventListener(type, stop, { passive: true });
    stopHolding = stop;
    handle = frames.request(tick);
  };

  return {
    record() {
      if (current !== null) offsets.set(current, area.scrollTop);
    },
    enter(key) {
      if (key === current) return;
      stopHolding?.();
      current = key;
      const target = offsets.get(key) ?? 0;
      area.scrollTop = target;
      if (target !== 0) hold(target);
    },
    dispose() {
      stopHolding?.();
    },
  };
}

/** `restoreScroll` for a scrolling element: follows `entryKey`, the current history entry's key. */
export function useRestoreScroll(ref: RefObject<HTMLElement | null>, entryKey: string): void {
  const restorer = useRef<ScrollRestorer | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = createScrollRestorer(el);
    restorer.current = r;
    const onScroll = () => r.record();
    el.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      el.removeEventListener('scroll', onScroll);
      r.dispose();
      restorer.current = null;
    };
  }, [ref]);
  useLayoutEffect(() => {
    restorer.current?.enter(entryKey);
  }, [entryKey]);
}
