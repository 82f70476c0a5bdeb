// Notifications: what other features and the app shell may use.
//
// Routes (children of the signed-in shell):
// - "/notifications": `NotificationsScreen` (or `notificationsRoute`), the list with its filters;
// - "/settings/notifications": `NotificationSettingsScreen` (or `notificationSettingsRoute`),
//   the preferences with quiet hours.
// Both need the app's QueryClientProvider and router; they call the shared API client unless a
// `NotificationsApiContext` provider hands in other endpoints.
//
// Wiring (the shell's start-up):
// - `startUnreadWatcher()` when the status becomes "signedIn" (returns its stop) and
//   `resetUnreadCount()` otherwise; they fit the shell's `startUnreadWatcher` and
//   `resetUnreadCount` services.
// - `useUnreadCount()` for the badges (the shell's `useUnreadCount` slot) and
//   `unreadBadgeText(count)` for their text.
// - The toasts' activation arrives as `toast://open` with an in-app path; the shell opens it.
export { NotificationsScreen, type NotificationsScreenProps } from './notifications-screen';
export { NotificationSettingsScreen } from './notification-settings-screen';
export { NOTIFICATION_SETTINGS_PATH, NOTIFICATIONS_PATH, notificationRoutes, notificationSettingsRoute, notificationsRoute } from './routes';
export { resetUnreadCount, setUnreadCount, unreadBadgeText, useUnreadCount, useUnreadStore } from './unread-count';
export { notifyToast, POLL_INTERVAL_MS, startUnreadWatcher, type UnreadWatcherOptions } from './unread-watcher';
export { noticeTarget, noticeToastPath, type NoticeTarget, type TargetOptions } from './notice-target';
export { NotificationsApiContext, type NotificationsApi } from './notifications-api';
export { noticeKeys } from './notices-query';
