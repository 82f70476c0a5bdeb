import { describe, expect, it } from 'vitest';
import { ApiError, NetworkError } from '../../platform/errors';
import { classifyAuthError } from './auth-errors';
import { createCodeTimers } from './code-timers';
import { codeDigits, formatPhone, normalizePhone } from './phone';

describe('normalizePhone', () => {
  it.each([
    ['Persian digits', '۰۹۱۲۳۴۵۶۷۸۹'],
    ['Arabic-Indic digits', '٠٩١٢٣٤٥٦٧٨٩'],
    ['+98 and blanks', '+98 912 345 6789'],
    ['+980', '+980 912 345 6789'],
    ['0098 and hyphens', '0098-912-345-6789'],
    ['00980', '00980 9123456789'],
    ['no leading zero', '912 345 6789'],
    ['brackets and direction marks', '\u200f(0912) 345\u200c6789\u202c'],
    ['grouped as shown', '0912 345 6789'],
  ])('%s', (_name, text) => {
    expect(normalizePhone(text)).toBe('09123456789');
  });

  it.each([
    ['ten digits', '0912345678'],
    ['twelve digits', '091234567890'],
    ['a landline', '02112345678'],
    ['a letter inside', '0912a456789'],
    ['empty', ''],
    ['a country code without a number', '+98'],
  ])('refuses %s', (_name, text) => {
    expect(normalizePhone(text)).toBeNull();
  });
});

describe('formatPhone', () => {
  it.each([
    ['eleven digits in groups of 4, 3 and 4', '09123456789', '0912 345 6789'],
    ['a leading 9 gets its zero', '9123', '0912 3'],
    ['cut to eleven digits', '091234567890123', '0912 345 6789'],
    ['Persian digits', '۰۹۱۲۳', '0912 3'],
    ['separators dropped', '0912-345(67)', '0912 345 67'],
    ['empty', '', ''],
    ['a plus sign keeps what was typed, blanks collapsed', '+98  912   345', '+98 912 345'],
    ['a leading 00 keeps what was typed', '  0098 912', ' 0098 912'],
    ['a letter keeps what was typed', '0912x', '0912x'],
  ])('%s', (_name, text, shown) => {
    expect(formatPhone(text)).toBe(shown);
  });
});

it('codeDigits keeps at most four ASCII digits', () => {
  expect(codeDigits('۱۲a٣4 5')).toBe('1234');
});

describe('classifyAuthError', () => {
  it.each<[string, unknown, string]>([
    ['a network failure', new NetworkError('timeout'), 'network'],
    ['a native error text', 'credential store unavailable', 'network'],
    ['a server error', new ApiError({ status: 502 }), 'server'],
    ['too many attempts', new ApiError({ status: 429, retryAfter: 90 }), 'throttled'],
    ['an expired code', new ApiError({ status: 401, body: { error_code: 'expired' } }), 'expired-code'],
    ['an unknown phone', new ApiError({ status: 401, body: { error_code: 'unknown_phone' } }), 'unknown-phone'],
    ['a wrong code', new ApiError({ status: 401, body: { error_code: 'invalid' } }), 'wrong-code'],
    ['a code still pending', new ApiError({ status: 422 }), 'code-pending'],
    ['a bad number', new ApiError({ status: 400 }), 'bad-number'],
    ['anything else', new ApiError({ status: 404 }), 'other'],
  ])('%s', (_name, err, kind) => {
    expect(classifyAuthError(err)).toBe(kind);
  });
});

describe('code timers', () => {
  it('keep a throttle per number until it runs out, 60 s when the service gave no wait', () => {
    let now = 1_000_000;
    const timers = createCodeTimers(() => now);
    timers.throttle('09120000001', 90);
    timers.throttle('09120000002', undefined);
    expect(timers.throttledFor('09120000001')).toBe(90_000);
    expect(timers.throttledFor('09120000003')).toBe(0);
    now += 60_000;
    expect(timers.throttledFor('09120000002')).toBe(0);
    expect(timers.throttledFor('09120000001')).toBe(30_000);
  });

  it('forget a pending code once it has run out', () => {
    let now = 0;
    const timers = createCodeTimers(() => now);
    expect(timers.markPending('0912', 180_000)).toBe(180_000);
    now = 179_999;
    expect(timers.pendingUntil('0912')).toBe(180_000);
    now = 180_000;
    expect(timers.pendingUntil('0912')).toBeUndefined();
  });
});
