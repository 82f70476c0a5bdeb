// Desktop toasts for notices that arrive while the window is not focused. The first count of a
// sign-in only learns what is there (notices that existed at sign-in are never toasted); each
// rise of the count fetches the unread notices and toasts the ones not seen before, at most
// three one by one, else one summary. Made anew at each sign-in: an answer that arrives after
// its account left raises nothing.
import type { Id } from '../../api/ids';
import type { Notice } from '../../api/records';
import { toPersianDigits } from '../../platform/text';
import { noticeToastPath } from './notice-target';

export const MAX_SINGLE_TOASTS = 3;
export const SUMMARY_TITLE = 'rizav uvaro';

export interface NoticeToast {
  title: string;
  body: string;
  path: string;
}

export interface NoticeToasterOptions {
  /** Page 1 of GET "notifications" with filter "unread". */
  fetchUnread(): Promise<Notice[]>;
  /** Whether the main window has the focus now. */
  hasFocus(): boolean;
  /** `notify_toast`; its failures are the toaster's to ignore. */
  show(toast: NoticeToast): Promise<unknown>;
  /** Whether the account the toaster was made for is still signed in. */
  isCurrent(): boolean;
  /** The in-app path of a notice (its route, else "/notifications"). */
  pathOf?(notice: Notice): string;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export class NoticeToaster {
  private last: number | undefined;
  private readonly known = new Set<string>();
  private readonly options: NoticeToasterOptions;

  constructor(options: NoticeToasterOptions) {
    this.options = options;
  }

  /** Takes the latest unread count; resolves once any toast for it was asked for. */
  async onCount(count: number): Promise<void> {
    const first = this.last === undefined;
    const rose = first || count > this.last!;
    this.last = count;
    if (!rose) return;
    let unread: Notice[];
    try {
      unread = await this.options.fetchUnread();
    } catch {
      if (first) this.last = undefined;
      return;
    }
    if (!this.options.isCurrent()) return;
    const fresh = unread.filter((n) => n.read !== true && !this.known.has(key(n.id)));
    for (const n of unread) this.known.add(key(n.id));
    if (first || fresh.length === 0 || this.options.hasFocus()) return;
    const pathOf = this.options.pathOf ?? ((n: Notice) => noticeToastPath(n));
    const toasts: NoticeToast[] =
      fresh.length > MAX_SINGLE_TOASTS
        ? [{ title: SUMMARY_TITLE, body: `${toPersianDigits(fresh.length)} اعلان جدید`, path: '/notifications' }]
        : fresh.map((n) => ({ title: text(n.title), body: text(n.body), path: pathOf(n) }));
    for (const toast of toasts) await this.options.show(toast).catch(() => undefined);
  }
}

const key = (id: Id) => String(id);
