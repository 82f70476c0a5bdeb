// The seen mark of the shared-link offer: the hash of the last clipboard text that was looked
// at, so that a text is offered at most once, and never a text the app copied itself. Local
// storage holds it under `copied-link-seen`; it is read once, then kept in memory, and a storage
// failure leaves it in memory for the session.

const storageKey = 'copied-link-seen';
let mark: string | null | undefined;

/** 32-bit FNV-1a over the UTF-16 units of the trimmed text with its line ends made LF, in base 36. */
export function linkHash(text: string): string {
  const normal = text.replace(/\r\n?/g, '\n').trim();
  let hash = 2166136261;
  for (let i = 0; i < normal.length; i++) {
    hash ^= normal.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(36);
}

/** The current seen mark, or null when none was ever stored. */
export function seenLinkMark(): string | null {
  if (mark === undefined) {
    try {
      mark = globalThis.localStorage?.getItem(storageKey) ?? null;
    } catch {
      mark = null;
    }
  }
  return mark;
}

/** Records the hash of a text as seen, in memory and in storage. */
export function setSeenLinkMark(hash: string): void {
  mark = hash;
  try {
    globalThis.localStorage?.setItem(storageKey, hash);
  } catch {
    // Without storage the mark lives in memory for the session.
  }
}

/** Records a text the app itself put on the clipboard, so it is never offered back. */
export function markLinkSeen(text: string): void {
  setSeenLinkMark(linkHash(text));
}
