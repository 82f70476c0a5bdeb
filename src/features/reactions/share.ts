// Sharing: the entity's site link and the product line, copied to the clipboard.
import { markLinkSeen } from '../catalogue/copied-link-seen';
import { shareLink, type EntityRef } from '../catalogue/entity-links';
import type { Notify } from './reactions';

export const shareSlogan = 'دنیای موسیقی';
export const copiedText = 'لینک کپی شد';
export const shareFailedText = 'اشتراکگذاری انجام نشد؛ دوباره تلاش کنید';

export type Shareable = EntityRef & { slug?: unknown };

/** The link, a blank, a line break, a blank, and the product's line. */
export function shareText(entity: Shareable, origin: string): string {
  return `${shareLink(entity, origin)} \n rizav uvaro، ${shareSlogan}!`;
}

export interface ShareDeps {
  origin: string;
  writeText: (text: string) => Promise<void>;
}

/**
 * Copies the share text and notifies "copied"; any failure (an id that makes no link, a
 * refused clipboard) only notifies. The text is marked seen first, so the shared-link offer
 * never proposes the user's own copy.
 */
export async function shareEntityWith(deps: ShareDeps, entity: Shareable, notify: Notify): Promise<void> {
  try {
    const text = shareText(entity, deps.origin);
    markLinkSeen(text);
    await deps.writeText(text);
    notify(copiedText);
  } catch {
    notify(shareFailedText);
  }
}
