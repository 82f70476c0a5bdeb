import { useState } from 'react';
import { useAuthEnv } from '../auth-context';
import { useMounted } from '../hooks/use-mounted';
import { AuthFrame } from './auth-frame';

/** The session ended without a way to renew it: a full sign-out leads to the sign-in screen. */
export function ExpiredScreen() {
  const { auth } = useAuthEnv();
  const mounted = useMounted();
  const [busy, setBusy] = useState(false);
  const signInAgain = async () => {
    setBusy(true);
    await auth.signOut({ deleteDownloads: false });
    if (mounted.current) setBusy(false);
  };
  return (
    <AuthFrame cardLabel="نشست شما به پایان رسیده">
      <div className="auth-step">
        <h2 className="auth-title">نشست شما به پایان رسیده</h2>
        <p className="auth-sub">برای ادامه دوباره وارد شوید</p>
        <button type="button" className="auth-button" disabled={busy} aria-busy={busy} onClick={() => void signInAgain()}>
          {busy && <span className="spinner" aria-hidden="true" />}
          ورود با شماره موبایل
        </button>
      </div>
    </AuthFrame>
  );
}
