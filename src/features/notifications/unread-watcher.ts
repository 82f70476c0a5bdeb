// The unread count while an account is signed in: asked at once, every 60 s and whenever the
// window gains the focus; each count goes to the badge store and the toast notifier. Failures
// are ignored. The app shell starts one watcher per signed-in stretch and stops it on leaving.
import { accountGeneration } from '../../api/account-generation';
import { invoke } from '../../platform/bridge/core';
import { NoticeToaster, type NoticeToast } from './notice-toaster';
import { defaultNotificationsApi, type NotificationsApi } from './notifications-api';
import { resetUnreadCount, setUnreadCount } from './unread-count';

export const POLL_INTERVAL_MS = 60_000;

/** Shows a desktop toast; its activation sends `toast://open` with the path to the main window. */
export const notifyToast = (toast: NoticeToast) => invoke<null>('notify_toast', { ...toast });

export interface UnreadWatcherOptions {
  api?: NotificationsApi;
  /** Made per watcher (so per sign-in) unless given. */
  toaster?: Pick<NoticeToaster, 'onCount'>;
  hasFocus?: () => boolean;
  showToast?: (toast: NoticeToast) => Promise<unknown>;
}

/** Starts polling for the signed-in account; returns the stop. */
export function startUnreadWatcher(options: UnreadWatcherOptions = {}): () => void {
  const api = options.api ?? defaultNotificationsApi;
  const generation = accountGeneration.current();
  let stopped = false;
  const live = () => !stopped && accountGeneration.isCurrent(generation);
  const toaster =
    options.toaster ??
    new NoticeToaster({
      fetchUnread: async () => (await api.notices(1, 'unread')).data,
      hasFocus: options.hasFocus ?? (() => document.hasFocus()),
      show: options.showToast ?? notifyToast,
      isCurrent: live,
    });

  const check = async () => {
    try {
      const count = await api.unreadCount();
      if (!live() || count === undefined) return;
      setUnreadCount(count);
      await toaster.onCount(count);
    } catch {
      // The badge keeps its last count until the next check.
    }
  };

  void check();
  const timer = setInterval(() => void check(), POLL_INTERVAL_MS);
  const onFocus = () => void check();
  window.addEventListener('focus', onFocus);
  return () => {
    stopped = true;
    clearInterval(timer);
    window.removeEventListener('focus', onFocus);
  };
}

export { resetUnreadCount };
