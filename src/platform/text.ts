// Persian text helpers shared by both pages.

const persianDigits = '۰۱۲۳۴۵۶۷۸۹';

export function toPersianDigits(value: unknown): string {
  return String(value).replace(/[0-9]/g, (d) => persianDigits[Number(d)]!);
}

export function isPersianText(value: unknown): value is string {
  return typeof value === 'string' && /[\u0600-\u06FF]/.test(value);
}

const faNumber = new Intl.NumberFormat('fa-IR', { useGrouping: false });

/** A wait in seconds as Persian words: "۲ دقیقه", "۱ ساعت و ۱ دقیقه", at most 24 hours. */
export function formatWait(seconds: number): string {
  const clamped = Number.isNaN(seconds) ? 0 : Math.min(86400, Math.max(0, seconds));
  const n = Math.max(1, Math.ceil(clamped));
  if (n < 60) return `${faNumber.format(n)} ثانیه`;
  const m = Math.ceil(n / 60);
  if (m < 60) return `${faNumber.format(m)} دقیقه`;
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r > 0 ? `${faNumber.format(h)} ساعت و ${faNumber.format(r)} دقیقه` : `${faNumber.format(h)} ساعت`;
}

export const offlineText = 'اتصال اینترنت قطع است';
export const genericFailureText = 'مشکلی پیش آمد؛ کمی بعد دوباره تلاش کنید';

export function rateLimitedText(seconds = 60): string {
  return `تلاشهای زیادی انجام شد؛ ${formatWait(seconds)} دیگر دوباره تلاش کنید`;
}

/** The Persian text shown for a failed reply of this status. */
export function statusText(status: number, retryAfter?: number): string {
  switch (status) {
    case 401:
      return 'نشست شما به پایان رسیده؛ دوباره وارد شوید';
    case 403:
      return 'به این بخش دسترسی ندارید';
    case 404:
      return 'چیزی پیدا نشد';
    case 400:
    case 422:
      return 'اطلاعات واردشده معتبر نیست';
    case 429:
      return rateLimitedText(retryAfter ?? 60);
    default:
      return genericFailureText;
  }
}

const lineBreak = /(\r\n|[\n\v\f\r\u0085\u2028\u2029])/;

/** Drops one trailing full stop per line (two stay); a text that would go blank stays as it was. */
export function cleanServerText(text: string): string {
  const parts = text.split(lineBreak);
  const cleaned = parts
    .map((part, i) => (i % 2 === 1 || !part.endsWith('.') || part.endsWith('..') ? part : part.slice(0, -1)))
    .join('');
  return cleaned.trim() === '' ? text : cleaned;
}

/** The server's own Persian text in a reply body, cleaned; nothing for any other language. */
export function serverMessage(body: unknown): string | undefined {
  if (body === null || typeof body !== 'object') return undefined;
  const { error, message } = body as { error?: unknown; message?: unknown };
  if (isPersianText(error)) return cleanServerText(error);
  if (isPersianText(message)) return cleanServerText(message);
  return undefined;
}

/** Seconds to wait from a Retry-After header (delta seconds or an HTTP date), or nothing. */
export function parseRetryAfter(header: string | null | undefined, now: number = Date.now()): number | undefined {
  const value = header?.trim();
  if (!value) return undefined;
  if (/^\d+$/.test(value)) {
    const seconds = Number(value);
    return seconds > 0 ? seconds : undefined;
  }
  const at = Date.parse(value);
  if (Number.isNaN(at) || at <= now) return undefined;
  return Math.ceil((at - now) / 1000);
}

export interface Named {
  name?: string | null;
}

export function joinArtists(artists: ReadonlyArray<Named> | null | undefined): string {
  return (artists ?? []).map((a) => a.name ?? '').join('، ');
}

export function isLatinDominant(text: string): boolean {
  const latin = text.match(/[A-Za-z\u00C0-\u024F]/g)?.length ?? 0;
  const arabic = text.match(/[\u0600-\u06FF\u0750-\u077F\uFB50-\uFDFF\uFE70-\uFEFF]/g)?.length ?? 0;
  return latin > arabic;
}

/** "en" for a Latin-script title, for the lang attribute; nothing otherwise. */
export function titleLang(text: string | null | undefined): 'en' | undefined {
  return text && isLatinDominant(text) ? 'en' : undefined;
}

/** "en" when every part of a " • "-joined line is Latin-script. */
export function joinedLang(text: string | null | undefined): 'en' | undefined {
  return text && text.split(' • ').every(isLatinDominant) ? 'en' : undefined;
}

/** Wraps text in first-strong-isolate marks so a Latin name keeps its own direction in a Persian line. */
export function bidiIsolate(text: string): string {
  return `\u2068${text}\u2069`;
}

export interface Entity {
  type: string;
  id?: string | number;
  [key: string]: unknown;
}

type Rec = Record<string, unknown>;
const str = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

export function entityName(entity: Entity): string {
  switch (entity.type) {
    case 'artist':
      return str(entity.name) ?? '';
    case 'user':
      return str(entity.username) ?? str(entity.name) ?? '';
    default:
      return str(entity.title) ?? '';
  }
}

export interface SubtitleOptions {
  ownerInReview?: boolean;
}

export function playlistSubtitle(playlist: Rec, myUserId?: string | number | null, options: SubtitleOptions = {}): string {
  const user = playlist.user as Rec | null | undefined;
  if ((playlist.is_moderated && !options.ownerInReview) || !user) return 'پلیلیست';
  if (myUserId !== undefined && myUserId !== null && user.id !== undefined && String(user.id) === String(myUserId)) {
    return 'پلیلیست • از شما';
  }
  const username = str(user.username);
  return username ? `پلیلیست • از ${bidiIsolate(username)}` : 'پلیلیست';
}

export function entitySubtitle(entity: Entity, myUserId?: string | number | null, options: SubtitleOptions = {}): string {
  const artists = entity.artists as Named[] | undefined;
  switch (entity.type) {
    case 'track': {
      const album = str((entity.album as Rec | null | undefined)?.title) ?? 'تکآهنگ';
      return `${album} • ${joinArtists(artists)}`;
    }
    case 'album':
      return `آلبوم • ${joinArtists(artists)}`;
    case 'artist':
      return 'هنرمند';
    case 'user':
      return 'کاربر';
    case 'short':
      return str((entity.artist as Rec | null | undefined)?.name) ?? 'ویدیو کوتاه';
    case 'playlist':
      return playlistSubtitle(entity, myUserId, options);
    default:
      return '';
  }
}
