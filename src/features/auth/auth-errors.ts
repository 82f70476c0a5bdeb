// What a failed "login" or "verify-otp" means to the sign-in forms.
import { ApiError } from '../../platform/errors';
import { rateLimitedText } from '../../platform/text';

export type AuthErrorClass =
  | 'network'
  | 'server'
  | 'throttled'
  | 'expired-code'
  | 'unknown-phone'
  | 'wrong-code'
  | 'code-pending'
  | 'bad-number'
  | 'other';

export function classifyAuthError(err: unknown): AuthErrorClass {
  if (!(err instanceof ApiError)) return 'network';
  const { status } = err;
  if (status >= 500) return 'server';
  switch (status) {
    case 429:
      return 'throttled';
    case 401:
      return err.code === 'expired' ? 'expired-code' : err.code === 'unknown_phone' ? 'unknown-phone' : 'wrong-code';
    case 422:
      return 'code-pending';
    case 400:
      return 'bad-number';
    default:
      return 'other';
  }
}

export const authTexts = {
  wrongCode: 'کد واردشده درست نیست',
  expiredCode: 'این کد منقضی شده؛ کد تازه بگیرید',
  badNumber: 'شماره موبایل درست نیست',
  network: 'اتصال اینترنت قطع است',
  notSaved: 'ورود روی این دستگاه ذخیره نشد؛ کد تازه بگیرید و دوباره وارد شوید',
} as const;

/** The throttle text for a wait in milliseconds; any fraction of a second counts whole. */
export function throttledText(remainingMs: number): string {
  return rateLimitedText(Math.ceil(remainingMs / 1000));
}

/** The text of a failure that has no text of its own in the forms: the server's, else offline. */
export function messageOf(err: unknown): string {
  return err instanceof ApiError ? err.message : authTexts.network;
}
