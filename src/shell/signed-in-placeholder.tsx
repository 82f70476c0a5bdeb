import { openSignOutDialog, useAuthState } from '../features/auth';
import { BareTitleBar } from './caption-buttons';

/** Stands in for the signed-in shell: who is signed in, and the way out. */
export function SignedInPlaceholder() {
  const user = useAuthState((s) => s.user);
  const name = user?.name || user?.username || '';
  return (
    <div className="bare-window">
      <BareTitleBar />
      <section className="signed-in-placeholder" aria-label="حساب کاربری">
        <h1 className="selectable">{name}</h1>
        <p>وارد حساب خود شدهاید</p>
        <button type="button" className="primary-btn" onClick={() => openSignOutDialog(false)}>
          خروج از حساب
        </button>
      </section>
    </div>
  );
}
