// The feature's screens as route entries for the app shell's table.
import type { RouteObject } from 'react-router';
import { NotificationSettingsScreen } from './notification-settings-screen';
import { NotificationsScreen } from './notifications-screen';

export const NOTIFICATIONS_PATH = '/notifications';
export const NOTIFICATION_SETTINGS_PATH = '/settings/notifications';

export const notificationsRoute: RouteObject = { path: NOTIFICATIONS_PATH, element: <NotificationsScreen /> };
export const notificationSettingsRoute: RouteObject = { path: NOTIFICATION_SETTINGS_PATH, element: <NotificationSettingsScreen /> };

/** Both routes, for a table that takes route objects. */
export const notificationRoutes: RouteObject[] = [notificationsRoute, notificationSettingsRoute];
