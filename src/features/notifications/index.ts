// Notifications: the screens, the unread count and its watcher, and the notice-to-place rule.
export { NotificationsScreen, type NotificationsScreenProps } from './notifications-screen';
export { NotificationSettingsScreen } from './notification-settings-screen';
export { NOTIFICATION_SETTINGS_PATH, NOTIFICATIONS_PATH, notificationRoutes, notificationSettingsRoute, notificationsRoute } from './routes';
export { resetUnreadCount, setUnreadCount, unreadBadgeText, useUnreadCount, useUnreadStore } from './unread-count';
export { notifyToast, POLL_INTERVAL_MS, startUnreadWatcher, type UnreadWatcherOptions } from './unread-watcher';
export { noticeTarget, noticeToastPath, type NoticeTarget, type TargetOptions } from './notice-target';
export { NotificationsApiContext, type NotificationsApi } from './notifications-api';
export { noticeKeys } from './notices-query';
