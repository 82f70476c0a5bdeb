// A notice's age as the list shows it, in Persian digits.
import { toPersianDigits } from '../../platform/text';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

const persianDate = new Intl.DateTimeFormat('fa-IR-u-ca-persian', { year: 'numeric', month: 'long', day: 'numeric' });

/** Empty for an unreadable date; a date in the future counts as now. */
export function relativeTime(value: unknown, now: number = Date.now()): string {
  const at = typeof value === 'string' || typeof value === 'number' ? new Date(value).getTime() : Number.NaN;
  if (Number.isNaN(at)) return '';
  const age = Math.max(0, now - at);
  if (age < MINUTE) return 'چند لحظه پیش';
  if (age < HOUR) return `${toPersianDigits(Math.floor(age / MINUTE))} دقیقه پیش`;
  if (age < DAY) return `${toPersianDigits(Math.floor(age / HOUR))} ساعت پیش`;
  if (age < 7 * DAY) return `${toPersianDigits(Math.floor(age / DAY))} روز پیش`;
  return toPersianDigits(persianDate.format(at));
}
