// The user's notices, their preferences, and the release notes.
import type { ApiPort } from '../client';
import type { Id } from '../ids';
import type { Notice, NotificationPreferences, Paged, QuietHours, ReleaseNoteEntry } from '../records';
import { asPaged, asRecord, isRecord, numberOrUndefined, unexpectedAnswer } from '../shapes';
import { getOptions, type CallOptions } from './common';

export type NoticeFilter = 'all' | 'unread' | 'read';

/** One change of the preferences: the master switch, one category by its key, or quiet hours. */
export type PreferencesChange = { master_enabled: boolean } | { quiet_hours: QuietHours } | { [categoryKey: string]: boolean };

const unreadCountOf = (body: unknown): number | undefined => (isRecord(body) ? numberOrUndefined(body.unread_count) : undefined);

export function notificationEndpoints(api: ApiPort) {
  return {
    /** A page of notices; `unread_count` when the answer carries a number. */
    async notices(page: number, filter: NoticeFilter, options?: CallOptions): Promise<Paged<Notice> & { unread_count?: number }> {
      const paged = asPaged<Notice>(await api.get('notifications', { page, filter }, getOptions(options)));
      return { ...paged, unread_count: numberOrUndefined(paged.unread_count) };
    },

    /** The unread count, or undefined when the answer holds no number. */
    async unreadCount(options?: CallOptions): Promise<number | undefined> {
      return unreadCountOf(await api.get('notifications/unread-count', undefined, getOptions(options)));
    },

    /** Marks at most 100 notices read; resolves with the new unread count when the answer has one. */
    async markRead(ids: Id[]): Promise<number | undefined> {
      return unreadCountOf(await api.post('notifications/read', { ids }));
    },

    async preferences(options?: CallOptions): Promise<NotificationPreferences> {
      return asRecord<NotificationPreferences>(await api.get('notifications/preferences', undefined, getOptions(options)));
    },

    async updatePreferences(change: PreferencesChange): Promise<NotificationPreferences> {
      return asRecord<NotificationPreferences>(await api.post('notifications/preferences/update', change));
    },

    /** The `release_notes` entries as sent (the updates screen keeps the usable ones). */
    async releaseNotes(options?: CallOptions): Promise<ReleaseNoteEntry[]> {
      const body = await api.get('latest-version', undefined, getOptions(options));
      if (!isRecord(body)) throw unexpectedAnswer(body);
      const notes = body.release_notes ?? [];
      if (!Array.isArray(notes)) throw unexpectedAnswer(body);
      return notes.filter(isRecord) as ReleaseNoteEntry[];
    },
  };
}
