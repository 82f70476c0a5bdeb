// The unread count behind the notices badges of the title bar and the profile menu: 0 at
// start and whenever nobody is signed in.
import { create } from 'zustand';
import { toPersianDigits } from '../../platform/text';

export const useUnreadStore = create<{ count: number }>(() => ({ count: 0 }));

export function setUnreadCount(count: number): void {
  if (useUnreadStore.getState().count !== count) useUnreadStore.setState({ count });
}

export function resetUnreadCount(): void {
  setUnreadCount(0);
}

/** The current count, for a badge. */
export function useUnreadCount(): number {
  return useUnreadStore((s) => s.count);
}

/** The badge's text: none at 0 or below, "۹۹+" above 99, else the count in Persian digits. */
export function unreadBadgeText(count: number): string | null {
  if (!(count > 0)) return null;
  if (count > 99) return '۹۹+';
  return toPersianDigits(Math.floor(count));
}
