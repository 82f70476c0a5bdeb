// The quiet hours as the preferences screen shows and sends them. The service keeps them and
// holds notices back by them; the page only edits them.
import type { NotificationPreferences, QuietHours } from '../../api/records';

export interface ClockTime {
  hour: number;
  minute: number;
}

export const TEHRAN = 'Asia/Tehran';
export const DEFAULT_FROM = '22:00';
export const DEFAULT_TO = '07:00';
export const DEFAULT_QUIET_TITLE = 'ساعتهای سکوت';

/** "H:M" or "HH:MM" with an hour up to 23 and a minute up to 59; anything else reads as 00:00. */
export function readTime(value: unknown): ClockTime {
  const m = typeof value === 'string' ? /^(\d{1,2}):(\d{1,2})$/.exec(value.trim()) : null;
  if (!m) return { hour: 0, minute: 0 };
  const hour = Number(m[1]);
  const minute = Number(m[2]);
  return hour <= 23 && minute <= 59 ? { hour, minute } : { hour: 0, minute: 0 };
}

const two = (n: number) => String(n).padStart(2, '0');

/** "HH:MM". */
export function timeText(time: ClockTime): string {
  return `${two(time.hour)}:${two(time.minute)}`;
}

/** The system's time zone, or Tehran's when the system names none. */
export function systemTimeZone(): string {
  try {
    const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    return typeof zone === 'string' && zone !== '' ? zone : TEHRAN;
  } catch {
    return TEHRAN;
  }
}

export interface QuietHoursView {
  enabled: boolean;
  from: string;
  to: string;
  timezone: string;
  title: string;
  description?: string;
}

/** The quiet hours as the screen starts from: the service's, or the defaults when it sends none. */
export function quietHoursView(prefs: NotificationPreferences, systemZone: () => string = systemTimeZone): QuietHoursView {
  const q = prefs.quiet_hours;
  if (!q || typeof q !== 'object') return { enabled: false, from: DEFAULT_FROM, to: DEFAULT_TO, timezone: systemZone(), title: DEFAULT_QUIET_TITLE };
  return {
    enabled: q.enabled === true,
    from: timeText(readTime(q.from)),
    to: timeText(readTime(q.to)),
    timezone: typeof q.timezone === 'string' && q.timezone !== '' ? q.timezone : systemZone(),
    title: typeof q.title === 'string' && q.title !== '' ? q.title : DEFAULT_QUIET_TITLE,
    description: typeof q.description === 'string' && q.description !== '' ? q.description : undefined,
  };
}

/** The request of the quiet-hours switch: the shown times, or 22:00 to 07:00 when turning on with equal ones. */
export function switchRequest(on: boolean, from: string, to: string, timezone: string): QuietHours {
  if (on && from === to) return { enabled: true, from: DEFAULT_FROM, to: DEFAULT_TO, timezone };
  return { enabled: on && from !== to, from, to, timezone };
}

/** The request of a time edit; none while start and end are equal. */
export function editRequest(from: string, to: string, timezone: string): QuietHours | null {
  return from === to ? null : { enabled: true, from, to, timezone };
}

/** The zone's name as shown beside the pickers. */
export function zoneName(zone: string): string {
  if (zone === TEHRAN) return 'وقت تهران';
  try {
    const parts = new Intl.DateTimeFormat('fa', { timeZone: zone, timeZoneName: 'longGeneric' }).formatToParts(Date.now());
    const name = parts.find((p) => p.type === 'timeZoneName')?.value;
    if (name && !/[A-Za-z]/.test(name)) return name;
  } catch {
    // An unknown zone has no name of its own.
  }
  return 'وقت محلی';
}
