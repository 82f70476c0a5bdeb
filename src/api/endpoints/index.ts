import type { ApiPort } from '../client';
import { accountEndpoints } from './account';
import { catalogueEndpoints } from './catalogue';
import { libraryEndpoints } from './library';
import { notificationEndpoints } from './notifications';
import { playbackEndpoints } from './playback';

export { profileImageName, type ProfileUpdate, type UserAnswer, type VerifyOtpAnswer } from './account';
export { homeKinds, homePath, type DiscoveryHub, type HomeAnswer, type SearchKind } from './catalogue';
export { type CallOptions } from './common';
export {
  libraryCopyFrom,
  type LibraryKind,
  type LibrarySearchAnswer,
  type LibrarySort,
  type PlaylistEdit,
  type ReactableType,
  type Reaction,
} from './library';
export { type NoticeFilter, type PreferencesChange } from './notifications';
export { STATS_PREFIX, type PlayStats } from './playback';

/** Every operation of the service's API, by area, over one client. */
export function createEndpoints(api: ApiPort) {
  return {
    account: accountEndpoints(api),
    notifications: notificationEndpoints(api),
    playback: playbackEndpoints(api),
    catalogue: catalogueEndpoints(api),
    library: libraryEndpoints(api),
  };
}

export type Endpoints = ReturnType<typeof createEndpoints>;
