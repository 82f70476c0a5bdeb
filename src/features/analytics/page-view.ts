// What a route change reports. Only the route's path leaves the machine, never its query (a
// pairing code, a search typed in the title bar), and the ids of entity pages are dropped.

const pageTitles: Readonly<Record<string, string>> = {
  '': 'خانه',
  search: 'جستجو',
  library: 'کتابخانه',
  album: 'آلبوم',
  artist: 'هنرمند',
  playlist: 'پلیلیست',
  track: 'آهنگ',
  user: 'پروفایل کاربر',
  profile: 'پروفایل',
  'edit-profile': 'ویرایش پروفایل',
  settings: 'تنظیمات',
  notifications: 'اعلانها',
  history: 'پیشتر شنیدهاید',
  discover: 'کاوش',
  list: 'فهرست',
  pair: 'اتصال به تلویزیون',
};

const entityKeys: ReadonlySet<string> = new Set(['album', 'artist', 'playlist', 'track', 'user']);

/** The path alone: anything from the first "?" or "#" on is cut. */
function bare(path: string): string {
  const cut = path.search(/[?#]/);
  const only = cut < 0 ? path : path.slice(0, cut);
  return only.startsWith('/') ? only : `/${only}`;
}

/** `page_location` and `page_title` of a route path. */
export function pageViewParams(pathname: string, origin: string): { page_location: string; page_title: string } {
  const path = bare(pathname);
  const key = path.split('/')[1] ?? '';
  const location = entityKeys.has(key) ? `${origin}/${key}` : `${origin}${path}`;
  return { page_location: location, page_title: Object.hasOwn(pageTitles, key) ? pageTitles[key]! : key };
}

const toAsciiDigits = (text: string) =>
  text.replace(/[\u06F0-\u06F9\u0660-\u0669]/g, (d) => String((d.charCodeAt(0) - (d >= '\u06F0' ? 0x06f0 : 0x0660)) % 10));

/**
 * Whether a text holds an Iranian mobile number: a run of digits (ASCII, Persian or
 * Arabic-Indic), optionally split by blanks, hyphens, dots or brackets, that reads as "09" and
 * nine digits, with "+98", "0098" or "98" in place of the 0, or without it.
 */
export function readsAsPhoneNumber(text: string): boolean {
  const runs = toAsciiDigits(text).match(/\+?\d[\d\s\-.()]*\d/g) ?? [];
  return runs.some((run) => /^(?:\+98|0098|98|0)?9\d{9}$/.test(run.replace(/[\s\-.()]/g, '')));
}

/** The `search_term` for a route: the trimmed `q` of "/search", unless blank or a phone number. */
export function searchTermOf(pathname: string, search: string): string | undefined {
  if (bare(pathname) !== '/search') return undefined;
  const term = new URLSearchParams(search).get('q')?.trim();
  if (!term || readsAsPhoneNumber(term)) return undefined;
  return term;
}
