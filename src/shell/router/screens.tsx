// The screens of the route table. A screen that is not built yet shows the coming-soon
// placeholder under its own title, never a blank page; each feature puts its screen in here.
import type { ComponentType } from 'react';
import { useParams } from 'react-router';
import { Placeholder } from '../../components';
import { NotificationSettingsScreen, NotificationsScreen } from '../../features/notifications';

export const comingSoonTitle = 'بهزودی';

function placeholderScreen(title: string): ComponentType {
  const Screen = () => <Placeholder title={title} />;
  Screen.displayName = `PlaceholderScreen(${title})`;
  return Screen;
}

export const discoverHubs = { trends: 'پرطرفدارها', newest: 'جدیدترینها', remixes: 'ریمیکسها' } as const;
export type DiscoverHub = keyof typeof discoverHubs;
export const isDiscoverHub = (hub: string | undefined): hub is DiscoverHub => hub !== undefined && Object.hasOwn(discoverHubs, hub);

function HubPlaceholder() {
  const { hub } = useParams();
  return <Placeholder title={isDiscoverHub(hub) ? discoverHubs[hub] : comingSoonTitle} />;
}

export const screens = {
  home: placeholderScreen('خانه'),
  search: placeholderScreen('جستجو'),
  library: placeholderScreen('کتابخانه من'),
  librarySearch: placeholderScreen('جستجو در کتابخانه'),
  notifications: NotificationsScreen as ComponentType,
  notificationSettings: NotificationSettingsScreen,
  /** A see-all list; every kind resolves to nothing until the list pages exist. */
  list: placeholderScreen(comingSoonTitle),
  userPlaylists: placeholderScreen('پلیلیستهای کاربران'),
  /** One of the hubs in `discoverHubs` (the route makes one instance per hub). */
  discoverHub: HubPlaceholder as ComponentType,
  history: placeholderScreen('پیشتر شنیدهاید'),
  profile: placeholderScreen('پروفایل'),
  editProfile: placeholderScreen('ویرایش پروفایل'),
  settings: placeholderScreen('تنظیمات'),
  pair: placeholderScreen('اتصال به تلویزیون'),
  artist: placeholderScreen('هنرمند'),
  album: placeholderScreen('آلبوم'),
  track: placeholderScreen('آهنگ'),
  playlist: placeholderScreen('پلیلیست'),
  user: placeholderScreen('کاربر'),
  whatsNew: placeholderScreen('تغییرات نسخههای جدید'),
  comingSoon: placeholderScreen(comingSoonTitle),
} satisfies Record<string, ComponentType>;

export type ScreenName = keyof typeof screens;
