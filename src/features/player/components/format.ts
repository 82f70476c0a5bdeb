import { toPersianDigits } from '../../../platform/text';

/** Whole seconds (negative as 0) as m:ss; minutes are not padded, so an hour is 60:00. */
export function formatClock(seconds: number): string {
  const whole = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  return `${minutes}:${rest < 10 ? '0' : ''}${rest}`;
}

/** The clock as shown: Persian digits. */
export const shownClock = (seconds: number): string => toPersianDigits(formatClock(seconds));

export function volumeIcon(volume: number): string {
  if (volume <= 0) return 'volume-off';
  if (volume <= 1 / 3) return 'volume-low';
  if (volume <= 2 / 3) return 'volume-mid';
  return 'volume-high';
}
