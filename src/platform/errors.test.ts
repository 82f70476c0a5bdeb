import { describe, expect, it } from 'vitest';
import { ApiError, failureText, NetworkError, UpdateRequiredError, ValidationError } from './errors';
import { offlineText } from './text';

describe('ApiError', () => {
  it.each([
    ['caller message wins', { status: 500, body: { error: 'خطا' }, message: 'پیام من' }, 'پیام من'],
    ['Persian server error without its stop', { status: 400, body: { error: 'کد نادرست است.' } }, 'کد نادرست است'],
    ['English body gives the status text', { status: 404, body: { message: 'Not found' } }, 'چیزی پیدا نشد'],
    ['429 waits retryAfter', { status: 429, body: null, retryAfter: 30 }, 'تلاشهای زیادی انجام شد؛ ۳۰ ثانیه دیگر دوباره تلاش کنید'],
  ])('%s', (_name, init, message) => {
    const err = new ApiError(init);
    expect(err.message).toBe(message);
    expect(err.name).toBe('ApiError');
    expect(err).toBeInstanceOf(Error);
  });

  it('keeps a non-empty error code only', () => {
    expect(new ApiError({ status: 400, body: { error_code: 'otp_expired' } }).code).toBe('otp_expired');
    expect(new ApiError({ status: 400, body: { error_code: '' } }).code).toBeUndefined();
    expect(new ApiError({ status: 400 }).body).toBeNull();
  });
});

describe('ValidationError', () => {
  it('keeps Persian field messages, cleaned, and drops empty fields', () => {
    const err = new ValidationError({
      body: { errors: { phone: ['شماره نادرست است.', 'Invalid'], name: 'نام لازم است', code: ['bad'] } },
    });
    expect(err.status).toBe(422);
    expect(err.name).toBe('ValidationError');
    expect(err).toBeInstanceOf(ApiError);
    expect(err.details).toEqual({ phone: ['شماره نادرست است'], name: ['نام لازم است'] });
    expect(err.messages).toEqual(['شماره نادرست است', 'نام لازم است']);
    expect(err.message).toBe('اطلاعات واردشده معتبر نیست');
  });

  it('takes the body’s details list when there is one', () => {
    const err = new ValidationError({ body: { errors: { a: 'الف' }, details: ['یک.', 'two'] } });
    expect(err.messages).toEqual(['یک']);
  });
});

describe('other errors', () => {
  it('426 is an update-required ApiError', () => {
    const err = new UpdateRequiredError({ body: null });
    expect([err.status, err.name, err instanceof ApiError]).toEqual([426, 'UpdateRequiredError', true]);
  });

  it.each(['offline', 'timeout'] as const)('a network error (%s) always reads offline', (reason) => {
    const err = new NetworkError(reason);
    expect([err.message, err.reason, err.name]).toEqual([offlineText, reason, 'NetworkError']);
  });

  it('shows an ApiError’s message and the offline text for anything else', () => {
    expect(failureText(new ApiError({ status: 403 }))).toBe('به این بخش دسترسی ندارید');
    expect(failureText(new TypeError('x'))).toBe(offlineText);
    expect(new NetworkError().reason).toBe('offline');
  });
});
