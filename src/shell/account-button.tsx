import { openSignOutDialog, useAuthState } from '../features/auth';

/**
 * The title bar's account place until the profile menu is built: who is signed in, and the way
 * out through the sign-out dialog.
 */
export function AccountButton() {
  const user = useAuthState((s) => s.user);
  const name = user?.name || user?.username || '';
  return (
    <button type="button" className="account-button" title="خروج از حساب" aria-label="خروج از حساب" onClick={() => openSignOutDialog(false)}>
      <span className="account-button-name selectable">{name}</span>
    </button>
  );
}
