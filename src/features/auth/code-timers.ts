// Per-number memory of the sign-in forms, kept for the page's life so that going back and
// forth between the steps neither sends a second code nor slips past a throttle.

export const CODE_VALID_MS = 180_000;
export const CODE_ALREADY_PENDING_MS = 120_000;
const DEFAULT_THROTTLE_S = 60;

export interface CodeTimers {
  /** Milliseconds left of the number's throttle, or 0. */
  throttledFor(number: string): number;
  /** Records a 429: no code may be asked for or checked until it runs out. */
  throttle(number: string, retryAfterS: number | undefined): void;
  /** The time until which a sent code is still valid, or undefined. */
  pendingUntil(number: string): number | undefined;
  markPending(number: string, ms: number): number;
  dropPending(number: string): void;
}

export function createCodeTimers(now: () => number = Date.now): CodeTimers {
  const throttled = new Map<string, number>();
  const pending = new Map<string, number>();
  return {
    throttledFor(number) {
      const until = throttled.get(number);
      if (until === undefined) return 0;
      const left = until - now();
      if (left > 0) return left;
      throttled.delete(number);
      return 0;
    },
    throttle(number, retryAfterS) {
      throttled.set(number, now() + (retryAfterS ?? DEFAULT_THROTTLE_S) * 1000);
    },
    pendingUntil(number) {
      const until = pending.get(number);
      if (until === undefined) return undefined;
      if (until > now()) return until;
      pending.delete(number);
      return undefined;
    },
    markPending(number, ms) {
      const until = now() + ms;
      pending.set(number, until);
      return until;
    },
    dropPending(number) {
      pending.delete(number);
    },
  };
}

/** The page's timers, shared by every mount of the sign-in screen. */
export const codeTimers = createCodeTimers();
