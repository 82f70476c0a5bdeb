import { openSignOutDialog, useAuthState } from '../features/auth';

/**
 * The title bar's account place until the profile menu is built: the signed-in user's initial in
 * the avatar circle (the whole name for assistive technology and as the tip), opening the
 * sign-out dialog.
 */
export function AccountButton() {
  const user = useAuthState((s) => s.user);
  const name = user?.name || user?.username || '';
  const initial = Array.from(name.trim())[0] ?? '';
  return (
    <button type="button" className="account-button" title={name} aria-label="خروج از حساب" onClick={() => openSignOutDialog(false)}>
      <span aria-hidden="true">{initial}</span>
      <span className="account-button-name">{name}</span>
    </button>
  );
}
