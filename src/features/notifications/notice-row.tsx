// One notice in the list: a button-like row that opens the notice's place; while unread it is
// watched by the seen rule and carries the unread dot.
import { useEffect, useRef, type KeyboardEvent } from 'react';
import type { Notice } from '../../api/records';
import { titleLang } from '../../platform/text';
import { Artwork } from '../../ui';
import { relativeTime } from './relative-time';
import type { SeenWatcher } from './seen-watcher';

export interface NoticeRowProps {
  notice: Notice;
  /** Read locally (seen or opened) though the service may still say unread. */
  readHere: boolean;
  watcher: SeenWatcher | null;
  onOpen(notice: Notice): void;
  now: number;
}

export function NoticeRow({ notice, readHere, watcher, onOpen, now }: NoticeRowProps) {
  const ref = useRef<HTMLDivElement>(null);
  const unreadOnService = notice.read !== true;
  const unread = unreadOnService && !readHere;

  useEffect(() => {
    const element = ref.current;
    if (!element || !watcher || !unread) return;
    watcher.watch(element, notice.id);
    return () => watcher.unwatch(element);
  }, [watcher, unread, notice.id]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    onOpen(notice);
  };
  const title = typeof notice.title === 'string' ? notice.title : '';
  const body = typeof notice.body === 'string' && notice.body !== '' ? notice.body : undefined;
  const image = typeof notice.image === 'string' && notice.image !== '' ? notice.image : undefined;

  return (
    <div
      ref={ref}
      role="button"
      tabIndex={0}
      className={`notif-row${unreadOnService ? ' fresh' : ''}`}
      data-notice={String(notice.id)}
      onClick={() => onOpen(notice)}
      onKeyDown={onKeyDown}
    >
      <Artwork src={image} size={48} radius={8} />
      <div className="notif-text">
        <strong lang={titleLang(title)}>{title}</strong>
        {body && <span className="notif-body">{body}</span>}
        <span className="notif-time">{relativeTime(notice.created_at, now)}</span>
      </div>
      {unread && <span className="notif-dot" role="img" aria-label="خواندهنشده" />}
    </div>
  );
}
