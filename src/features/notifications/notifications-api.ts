// The notices endpoints the feature calls: the page's shared API client, unless a provider
// above the screens hands in others (the browser fixtures do).
import { createContext, useContext } from 'react';
import type { Endpoints } from '../../api/endpoints';
import { api } from '../../api/service';

export type NotificationsApi = Endpoints['notifications'];

export const defaultNotificationsApi: NotificationsApi = api.notifications;

export const NotificationsApiContext = createContext<NotificationsApi>(defaultNotificationsApi);

export function useNotificationsApi(): NotificationsApi {
  return useContext(NotificationsApiContext);
}
