// The downloads' user-facing texts. Titles inside them are isolated so a Latin title keeps its
// own direction in a Persian line.
import { bidiIsolate } from '../../platform/text';

const quoted = (title: string) => `«${bidiIsolate(title)}»`;

export const downloadTexts = {
  unavailable: 'دسترسی به حافظه دانلودها ممکن نیست؛ برنامه را دوباره باز کنید',
  startFailed: 'دانلود پلیلیست شروع نشد؛ اتصال اینترنت را بررسی کنید',
  noSpace: 'دانلود متوقف شد؛ فضای کافی روی دستگاه نیست',
  savedToBoth: 'پلیلیست به کتابخانه و دانلودها اضافه شد',
  saveRefused: 'پلیلیست به دانلودها اضافه شد، اما به کتابخانه اضافه نشد',
  added: (title: string) => `پلیلیست ${quoted(title)} به دانلودها اضافه شد`,
  view: 'مشاهده',
  trackWasThereStarted: (title: string) => `این آهنگ از قبل در ${quoted(title)} بود؛ دانلود پلیلیست شروع شد`,
  trackAddedStarted: (title: string) => `آهنگ به ${quoted(title)} اضافه شد و دانلود شروع شد`,
  trackNotStarted: (title: string) => `آهنگ در ${quoted(title)} است، اما دانلود شروع نشد`,
  trackAlreadyDownloaded: (title: string) => `این آهنگ از قبل در ${quoted(title)} دانلود شده`,
  removeFailed: 'دانلودها پاک نشد؛ دوباره تلاش کنید',
} as const;

export const controlTexts = {
  starting: 'در حال شروع دانلود',
  download: 'دانلود پلیلیست',
  done: 'دانلودشده',
  pause: 'توقف دانلود',
  resume: 'ادامه دانلود',
  retry: 'تلاش دوباره',
} as const;

export const removeDialogTexts = {
  title: 'پاک کردن دانلود',
  question: (title: string) => ({ before: 'دانلود «', title, after: '» پاک شود؟' }),
  detail: 'آهنگهای دانلودشده این پلیلیست از این دستگاه پاک میشوند و دیگر بدون اینترنت پخش نمیشوند. خود پلیلیست حذف نمیشود.',
  confirm: 'پاک کردن دانلود',
  cancel: 'انصراف',
} as const;
