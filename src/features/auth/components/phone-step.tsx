import { useState, type FormEvent } from 'react';
import { ApiError } from '../../../platform/errors';
import { useAuthEnv } from '../auth-context';
import { authTexts, classifyAuthError, messageOf, throttledText } from '../auth-errors';
import { CODE_ALREADY_PENDING_MS, CODE_VALID_MS } from '../code-timers';
import { useMounted } from '../hooks/use-mounted';
import { formatPhone, normalizePhone } from '../phone';

export interface PhoneStepProps {
  initialText?: string;
  /** Shown at once, as when the code step sent the user back. */
  initialError?: string;
  /** A code is on its way (or still valid) for this normalised number. */
  onCodeSent(number: string): void;
}

const examplePhone = '0912 345 6789';

export function PhoneStep({ initialText = '', initialError = '', onCodeSent }: PhoneStepProps) {
  const { account, timers, openUrl, siteOrigin } = useAuthEnv();
  const mounted = useMounted();
  const [text, setText] = useState(initialText);
  const [error, setError] = useState(initialError);
  const [busy, setBusy] = useState(false);
  const number = normalizePhone(text);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!number || busy) return;
    if (timers.pendingUntil(number) !== undefined) {
      onCodeSent(number);
      return;
    }
    const throttled = timers.throttledFor(number);
    if (throttled > 0) {
      setError(throttledText(throttled));
      return;
    }
    setBusy(true);
    let failure: string | undefined;
    try {
      await account.login(number);
      timers.markPending(number, CODE_VALID_MS);
    } catch (err) {
      switch (classifyAuthError(err)) {
        case 'code-pending':
          timers.markPending(number, CODE_ALREADY_PENDING_MS);
          break;
        case 'throttled':
          timers.throttle(number, (err as ApiError).retryAfter);
          failure = throttledText(timers.throttledFor(number));
          break;
        case 'bad-number':
          failure = authTexts.badNumber;
          break;
        default:
          failure = messageOf(err);
      }
    }
    if (!mounted.current) return;
    setBusy(false);
    if (failure === undefined) onCodeSent(number);
    else setError(failure);
  };

  return (
    <form className="auth-step" onSubmit={submit} noValidate>
      <h2 className="auth-title">ورود یا ثبتنام</h2>
      <p className="auth-sub">برای ورود یا ثبتنام، شماره موبایل خود را وارد کنید.</p>
      <label className="auth-field">
        <span className="auth-label">شماره موبایل</span>
        <input
          className="auth-input"
          type="tel"
          dir="ltr"
          autoFocus
          autoComplete="tel"
          placeholder={examplePhone}
          value={text}
          aria-invalid={error !== ''}
          onChange={(e) => {
            setText(formatPhone(e.target.value));
            setError('');
          }}
        />
      </label>
      <p className="auth-error" role="alert">
        {error}
      </p>
      <button type="submit" className="auth-button" disabled={!number || busy} aria-busy={busy}>
        {busy && <span className="spinner" aria-hidden="true" />}
        ادامه
      </button>
      <p className="auth-terms">
        ورود یا ثبتنام به معنی پذیرفتن{' '}
        <button type="button" className="auth-link" onClick={() => void openUrl(`${siteOrigin}/rules`).catch(() => undefined)}>
          شرایط و قوانین
        </button>{' '}
        است.
      </p>
    </form>
  );
}
