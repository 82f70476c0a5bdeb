import { useEffect, useState } from 'react';
import { toPersianDigits } from '../../../platform/text';

/**
 * Whole seconds left until `deadline` (a time in ms), 0 once passed. Read from the clock at
 * each render, so a new deadline shows at once; a timer re-renders every second while it runs.
 */
export function useCountdown(deadline: number, now: () => number): number {
  const [, setTick] = useState(0);
  const seconds = Math.max(0, Math.ceil((deadline - now()) / 1000));
  const running = seconds > 0;
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setTick((n) => n + 1), 1000);
    return () => clearInterval(timer);
  }, [deadline, running]);
  return seconds;
}

/** "m:ss" in Persian digits. */
export function formatCountdown(seconds: number): string {
  const m = Math.floor(seconds / 60);
  const s = seconds % 60;
  return toPersianDigits(`${m}:${String(s).padStart(2, '0')}`);
}
