import { flushSync } from 'react-dom';

type StartViewTransition = (update: () => void) => unknown;

/**
 * Runs `update` inside a view transition so that the closing full player morphs into the page
 * beneath; React's updates are flushed inside the callback so the new state is what the
 * transition captures. Without the engine's support, or when the system asks for reduced
 * motion, the update simply runs.
 */
export function withViewTransition(update: () => void): void {
  const start = (document as Document & { startViewTransition?: StartViewTransition }).startViewTransition;
  const reduced = typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  if (typeof start !== 'function' || reduced) {
    update();
    return;
  }
  try {
    start.call(document, () => flushSync(update));
  } catch {
    update();
  }
}
