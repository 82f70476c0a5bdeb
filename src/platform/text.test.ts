import { describe, expect, it } from 'vitest';
import {
  bidiIsolate,
  cleanServerText,
  entityName,
  entitySubtitle,
  formatWait,
  joinArtists,
  joinedLang,
  parseRetryAfter,
  rateLimitedText,
  serverMessage,
  statusText,
  titleLang,
  toPersianDigits,
} from './text';

describe('formatWait', () => {
  it.each([
    [0, '۱ ثانیه'],
    [NaN, '۱ ثانیه'],
    [-5, '۱ ثانیه'],
    [0.2, '۱ ثانیه'],
    [59, '۵۹ ثانیه'],
    [60, '۱ دقیقه'],
    [61, '۲ دقیقه'],
    [3540, '۵۹ دقیقه'],
    [3599, '۱ ساعت'],
    [3600, '۱ ساعت'],
    [3601, '۱ ساعت و ۱ دقیقه'],
    [86400, '۲۴ ساعت'],
    [1e9, '۲۴ ساعت'],
  ])('%s seconds read as %s', (seconds, text) => {
    expect(formatWait(seconds)).toBe(text);
  });
});

describe('parseRetryAfter', () => {
  const now = Date.parse('2026-01-01T00:00:00Z');
  it.each([
    ['120', 120],
    [' 30 ', 30],
    ['0', undefined],
    ['', undefined],
    ['   ', undefined],
    [null, undefined],
    ['Thu, 01 Jan 2026 00:00:10 GMT', 10],
    ['Wed, 31 Dec 2025 23:59:00 GMT', undefined],
    ['soon', undefined],
  ])('%j gives %s', (header, seconds) => {
    expect(parseRetryAfter(header, now)).toBe(seconds);
  });
  it('rounds a date that falls between seconds up', () => {
    expect(parseRetryAfter('Thu, 01 Jan 2026 00:00:10 GMT', now + 500)).toBe(10);
  });
});

describe('cleanServerText', () => {
  it.each([
    ['one trailing stop', 'خطا.', 'خطا'],
    ['two stops stay', 'صبر کنید..', 'صبر کنید..'],
    ['per line, keeping the breaks', 'اول.\r\nدوم.\u2028سوم', 'اول\r\nدوم\u2028سوم'],
    ['a lone stop is kept whole', '.', '.'],
    ['nothing to drop', 'سلام', 'سلام'],
  ])('%s', (_name, input, output) => {
    expect(cleanServerText(input)).toBe(output);
  });
});

describe('status and server texts', () => {
  it.each([
    [401, 'نشست شما به پایان رسیده؛ دوباره وارد شوید'],
    [403, 'به این بخش دسترسی ندارید'],
    [404, 'چیزی پیدا نشد'],
    [400, 'اطلاعات واردشده معتبر نیست'],
    [422, 'اطلاعات واردشده معتبر نیست'],
    [500, 'مشکلی پیش آمد؛ کمی بعد دوباره تلاش کنید'],
  ])('status %i', (status, text) => {
    expect(statusText(status)).toBe(text);
  });

  it('tells how long to wait after a 429', () => {
    expect(statusText(429, 120)).toBe('تلاشهای زیادی انجام شد؛ ۲ دقیقه دیگر دوباره تلاش کنید');
    expect(rateLimitedText()).toBe('تلاشهای زیادی انجام شد؛ ۱ دقیقه دیگر دوباره تلاش کنید');
  });

  it.each([
    ['Persian error, cleaned', { error: 'رمز اشتباه است.' }, 'رمز اشتباه است'],
    ['falls back to a Persian message', { error: 'bad', message: 'پیام' }, 'پیام'],
    ['English only', { message: 'Invalid code' }, undefined],
    ['not an object', 'خطا', undefined],
    ['null', null, undefined],
  ])('serverMessage: %s', (_name, body, text) => {
    expect(serverMessage(body)).toBe(text);
  });
});

describe('names and languages', () => {
  it('joins artists with the Persian comma', () => {
    expect(joinArtists([{ name: 'Sia' }, { name: 'شهرام' }])).toBe('Sia، شهرام');
    expect(joinArtists(undefined)).toBe('');
  });

  it.each([
    ['Coldplay', 'en'],
    ['هایده', undefined],
    ['', undefined],
    ['Live in تهران', 'en'],
    ['Live در تهران', undefined],
  ])('titleLang(%j)', (text, lang) => {
    expect(titleLang(text)).toBe(lang);
  });

  it('marks a joined line English only when every part is Latin', () => {
    expect(joinedLang('Adele • Sia')).toBe('en');
    expect(joinedLang('Adele • هایده')).toBeUndefined();
  });

  it('isolates and converts digits', () => {
    expect(bidiIsolate('ali')).toBe('\u2068ali\u2069');
    expect(toPersianDigits('track 12 of 30')).toBe('track ۱۲ of ۳۰');
    expect(toPersianDigits(2026)).toBe('۲۰۲۶');
  });

  it.each([
    [{ type: 'artist', name: 'Ebi' }, 'Ebi'],
    [{ type: 'user', username: 'sara', name: 'Sara' }, 'sara'],
    [{ type: 'user', name: 'Sara' }, 'Sara'],
    [{ type: 'user' }, ''],
    [{ type: 'album', title: 'Gole Yakh' }, 'Gole Yakh'],
    [{ type: 'track' }, ''],
  ])('entityName(%j)', (entity, name) => {
    expect(entityName(entity)).toBe(name);
  });

  const artists = [{ name: 'A' }, { name: 'B' }];
  it.each([
    ['track with album', { type: 'track', album: { title: 'X' }, artists }, 'X • A، B'],
    ['track without album', { type: 'track', artists }, 'تکآهنگ • A، B'],
    ['album', { type: 'album', artists }, 'آلبوم • A، B'],
    ['artist', { type: 'artist' }, 'هنرمند'],
    ['user', { type: 'user' }, 'کاربر'],
    ['short', { type: 'short', artist: { name: 'Ebi' } }, 'Ebi'],
    ['short without artist', { type: 'short' }, 'ویدیو کوتاه'],
    ['moderated playlist', { type: 'playlist', is_moderated: true, user: { id: 1, username: 'u' } }, 'پلیلیست'],
    ['playlist without user', { type: 'playlist' }, 'پلیلیست'],
    ['my playlist', { type: 'playlist', user: { id: 7, username: 'me' } }, 'پلیلیست • از شما'],
    ['someone else’s', { type: 'playlist', user: { id: 8, username: 'sara' } }, 'پلیلیست • از \u2068sara\u2069'],
    ['user without username', { type: 'playlist', user: { id: 8 } }, 'پلیلیست'],
  ])('entitySubtitle: %s', (_name, entity, text) => {
    expect(entitySubtitle(entity, 7)).toBe(text);
  });

  it('shows the owner of a playlist in review when asked', () => {
    const p = { type: 'playlist', is_moderated: true, user: { id: 7 } };
    expect(entitySubtitle(p, 7, { ownerInReview: true })).toBe('پلیلیست • از شما');
  });
});
