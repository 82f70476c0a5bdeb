// Sign-in and the signed-in account: what other features and the app shell may use.
import './components/auth.css';

export {
  createAuth,
  initialAuthState,
  isReady,
  needsOnboarding,
  pastOnboarding,
  type AccountDataPort,
  type Auth,
  type AuthDeps,
  type AuthState,
  type AuthStatus,
  type CurrentAccount,
  type SignOutOptions,
} from './auth-store';
export { AuthEnvContext, useAuthEnv, useAuthState, type AuthEnv } from './auth-context';
export { closeSignOutDialog, openSignOutDialog, useSignOutDialog } from './sign-out-dialog.store';
export { buildDeviceRecord, deviceRecordDigest, type DeviceFacts } from './device-record';
export { formatPhone, normalizePhone } from './phone';
export { codeTimers } from './code-timers';
export { SignInScreen } from './components/sign-in-screen';
export { ExpiredScreen } from './components/expired-screen';
export { ArtistChoice } from './components/artist-choice';
export { SignOutDialog } from './components/sign-out-dialog';
export { auth } from './page-auth';
