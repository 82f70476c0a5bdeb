import { useRef, useState } from 'react';
import type { VerifyOtpAnswer } from '../../../api';
import type { ApiError } from '../../../platform/errors';
import { useAuthEnv } from '../auth-context';
import { authTexts, classifyAuthError, messageOf, throttledText } from '../auth-errors';
import { CODE_VALID_MS } from '../code-timers';
import { formatCountdown, useCountdown } from '../hooks/use-countdown';
import { useMounted } from '../hooks/use-mounted';
import { codeDigits, formatPhone } from '../phone';

export interface CodeStepProps {
  /** The normalised number the code went to. */
  number: string;
  /** Back to the phone step, with a text to show there at once. */
  onBack(error?: string): void;
}

const CODE_LENGTH = 4;

export function CodeStep({ number, onBack }: CodeStepProps) {
  const { account, auth, timers, now } = useAuthEnv();
  const mounted = useMounted();
  const [code, setCode] = useState('');
  const [error, setError] = useState('');
  const [checking, setChecking] = useState(false);
  const [offerRetry, setOfferRetry] = useState(false);
  const [deadline, setDeadline] = useState(() => timers.pendingUntil(number) ?? timers.markPending(number, CODE_VALID_MS));
  const remaining = useCountdown(deadline, now);
  // The code last sent for checking: the same digits are not sent twice, a wrong code stays wrong.
  const lastTried = useRef<string | null>(null);
  const inFlight = useRef(false);

  const endCountdown = () => setDeadline(0);

  const failed = (err: unknown) => {
    const kind = classifyAuthError(err);
    // The per-number memory is kept whether or not the screen is still shown.
    if (kind === 'throttled') timers.throttle(number, (err as ApiError).retryAfter);
    if (kind === 'throttled' || kind === 'expired-code' || kind === 'unknown-phone') timers.dropPending(number);
    if (!mounted.current) return;
    setChecking(false);
    switch (kind) {
      case 'network':
      case 'server':
        setOfferRetry(true);
        setError(messageOf(err));
        return;
      case 'unknown-phone':
        setCode('');
        onBack(authTexts.badNumber);
        return;
      case 'throttled':
        setCode('');
        endCountdown();
        setError(throttledText(timers.throttledFor(number)));
        return;
      case 'expired-code':
        setCode('');
        endCountdown();
        setError(authTexts.expiredCode);
        return;
      case 'wrong-code':
        setCode('');
        setError(authTexts.wrongCode);
        return;
      default:
        setError(messageOf(err));
    }
  };

  const check = async (value: string, again = false) => {
    if (inFlight.current || (!again && value === lastTried.current)) return;
    const throttled = timers.throttledFor(number);
    if (throttled > 0) {
      setCode('');
      setError(throttledText(throttled));
      return;
    }
    lastTried.current = value;
    inFlight.current = true;
    setChecking(true);
    setOfferRetry(false);
    let answer: VerifyOtpAnswer;
    try {
      answer = await account.verifyOtp(number, value);
    } catch (err) {
      inFlight.current = false;
      failed(err);
      return;
    }
    timers.dropPending(number);
    if (!mounted.current) {
      // The user left the code step meanwhile: only the number's memory changes.
      inFlight.current = false;
      return;
    }
    try {
      await auth.completeLogin(answer);
      // Signed in: the root view replaces this screen.
    } catch {
      if (!mounted.current) return;
      lastTried.current = null;
      setCode('');
      endCountdown();
      setError(authTexts.notSaved);
    } finally {
      inFlight.current = false;
      if (mounted.current) setChecking(false);
    }
  };

  const onType = (raw: string) => {
    const value = codeDigits(raw);
    if (value === code) return;
    setOfferRetry(false);
    if (value !== '') setError('');
    setCode(value);
    if (value.length === CODE_LENGTH) void check(value);
  };

  const resend = async () => {
    const throttled = timers.throttledFor(number);
    if (throttled > 0) {
      setError(throttledText(throttled));
      return;
    }
    setDeadline(timers.markPending(number, CODE_VALID_MS));
    setError('');
    try {
      await account.login(number);
    } catch (err) {
      const kind = classifyAuthError(err);
      // A code the service still holds is as good as a new one.
      if (kind === 'code-pending') return;
      timers.dropPending(number);
      if (kind === 'throttled') timers.throttle(number, (err as ApiError).retryAfter);
      if (!mounted.current) return;
      endCountdown();
      setError(kind === 'throttled' ? throttledText(timers.throttledFor(number)) : messageOf(err));
    }
  };

  const boxes = Array.from({ length: CODE_LENGTH }, (_, i) => code[i] ?? '');
  const active = code.length < CODE_LENGTH ? code.length : -1;
  return (
    <div className="auth-step">
      <button type="button" className="auth-back" onClick={() => onBack()}>
        ویرایش شماره
      </button>
      <h2 className="auth-title">کد تأیید را وارد کنید</h2>
      <p className="auth-sub">
        کد تأیید به <bdi dir="ltr">{formatPhone(number)}</bdi> ارسال شد.
      </p>
      <div className={`otp${checking ? ' busy' : ''}${error ? ' error' : ''}`} dir="ltr">
        {boxes.map((digit, i) => (
          <span key={i} className={`otp-box${digit ? ' filled' : ''}${i === active ? ' active' : ''}`} aria-hidden="true">
            {digit}
            {i === active && !digit && <i className="otp-caret" />}
          </span>
        ))}
        <input
          className="otp-input"
          aria-label="کد تأیید"
          inputMode="numeric"
          autoComplete="one-time-code"
          autoFocus
          value={code}
          aria-invalid={error !== ''}
          onChange={(e) => onType(e.target.value)}
        />
      </div>
      {checking && (
        <p className="auth-checking" role="status">
          <span className="spinner" aria-hidden="true" />
          در حال بررسی کد…
        </p>
      )}
      <p className="auth-error" role="alert">
        {error}
      </p>
      {offerRetry && code.length === CODE_LENGTH && !checking && (
        <button type="button" className="auth-link auth-retry" onClick={() => void check(code, true)}>
          بررسی دوباره کد
        </button>
      )}
      <button type="button" className="auth-resend" disabled={remaining > 0} onClick={() => void resend()}>
        ارسال دوباره کد
        {remaining > 0 && (
          <span className="auth-timer" dir="ltr">
            {formatCountdown(remaining)}
          </span>
        )}
      </button>
    </div>
  );
}
