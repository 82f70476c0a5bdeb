// Ids and path segments on their way into an address. An id comes from a route, a link or a
// record; put into a path as it stands, "..", "." or a "/" inside it would turn a request that
// carries the user's token into another endpoint (a DELETE, a logout). Every id is checked
// against its form before an address is built, and every segment is percent-encoded.
import { ApiError } from '../platform/errors';

/** The service's id of a record: a text or a whole number. */
export type Id = string | number;

/**
 * Id forms: artist, album, track and user ids are letters, digits and "_"; playlist ids may
 * also hold "-". Ids of other records (shorts, categories) are held to the playlist form, which
 * still leaves out every character that means something in a path.
 */
export type IdKind = 'artist' | 'album' | 'track' | 'user' | 'playlist' | 'short' | 'category';

const plainId = /^[A-Za-z0-9_]+$/;
const hyphenedId = /^[A-Za-z0-9_-]+$/;
const forms: Record<IdKind, RegExp> = {
  artist: plainId,
  album: plainId,
  track: plainId,
  user: plainId,
  playlist: hyphenedId,
  short: hyphenedId,
  category: hyphenedId,
};

/** An id or path segment the client will not put into an address. Reads as "not found". */
export class InvalidIdError extends ApiError {
  readonly value: unknown;

  constructor(value: unknown) {
    super({ status: 404 });
    this.name = 'InvalidIdError';
    this.value = value;
  }
}

/** The id as text when it has the form of its kind; throws InvalidIdError otherwise. */
export function checkId(id: unknown, kind: IdKind): string {
  const text = typeof id === 'number' ? (Number.isSafeInteger(id) && id >= 0 ? String(id) : '') : typeof id === 'string' ? id : '';
  if (!forms[kind].test(text)) throw new InvalidIdError(id);
  return text;
}

/** Whether the id has the form of its kind. */
export function isValidId(id: unknown, kind: IdKind): boolean {
  try {
    checkId(id, kind);
    return true;
  } catch {
    return false;
  }
}

/**
 * Joins segments into an API path, each percent-encoded. Empty segments and the dot segments
 * are refused: an encoder leaves "." and ".." as they are, and a server resolves them.
 */
export function pathOf(...segments: string[]): string {
  return segments
    .map((segment) => {
      if (segment === '' || segment === '.' || segment === '..') throw new InvalidIdError(segment);
      return encodeURIComponent(segment);
    })
    .join('/');
}

const encodedDot = /%2e/gi;

/**
 * Whether an address path (as the client receives it, already encoded) is safe to send: no
 * segment that reads as "." or ".." once decoded, no encoded "/" or "\", no "\" at all, and
 * no "?" or "#" (the query has its own argument).
 */
export function isSafePath(path: string): boolean {
  if (/[\\?#]|%2f|%5c/i.test(path)) return false;
  return path.split('/').every((segment) => {
    const dots = segment.replace(encodedDot, '.');
    return dots !== '.' && dots !== '..';
  });
}
