// Addresses of a catalogue entity: its in-app route, the site link that sharing copies, and the
// reading of such a link back into the entity. Builder and reader live together so that every
// link the app copies opens the same page again (the tests hold them to that).
//
// Why playlists and shorts carry no slug: their ids may hold "-", so a reader cannot tell where the id ends and a slug begins; it takes the segment whole. The
// plain-id types (track, album, artist, user) never hold "-", so their slug is cut off at the
// first "-" and dropped.
import { InvalidIdError, isValidId, type Id, type IdKind } from '../../api/ids';
import type { EntityType } from '../../api/records';

export type { EntityType };

/** The two fields that name an entity. */
export interface EntityRef {
  type: EntityType;
  id: Id;
}

const entityTypes: readonly EntityType[] = ['track', 'album', 'playlist', 'artist', 'user', 'short'];

const pluralOf: Record<EntityType, string> = {
  track: 'tracks',
  album: 'albums',
  playlist: 'playlists',
  artist: 'artists',
  user: 'users',
  short: 'shorts',
};

const typeOfPlural: ReadonlyMap<string, EntityType> = new Map(entityTypes.map((type) => [pluralOf[type], type]));

/** Types whose ids may hold "-": a link segment is their id as a whole. */
const wholeSegment: ReadonlySet<EntityType> = new Set<EntityType>(['playlist', 'short']);

export function isEntityType(value: unknown): value is EntityType {
  return typeof value === 'string' && (entityTypes as readonly string[]).includes(value);
}

/** The in-app address: "/" + type + "/" + id. Shorts have no page; theirs names the short only. */
export function entityPath(entity: EntityRef): string {
  return `/${entity.type}/${String(entity.id)}`;
}

/**
 * The id a page reads from its route segment: album, artist and track pages take the part
 * before the first "-" (a segment of id, "-" and slug opens the same page); playlist and user
 * pages take the segment whole.
 */
export function routeId(type: EntityType, segment: string): string {
  if (type === 'album' || type === 'artist' || type === 'track') {
    const dash = segment.indexOf('-');
    return dash < 0 ? segment : segment.slice(0, dash);
  }
  return segment;
}

// A slug keeps letters and digits of any script; everything else that could end the path
// segment, start a query or fragment, or end a link found in free text is percent-encoded.
function encodeSlug(slug: string): string {
  return Array.from(slug, (ch) => (/[\p{L}\p{N}\p{M}_.~-]/u.test(ch) ? ch : encodeURIComponent(ch))).join('');
}

/**
 * The site link of an entity: the origin, "/", the plural of the type, "/", the id, and for
 * tracks, albums, artists and users "-" and the `slug` when the record has a non-empty one.
 * Throws InvalidIdError when the id does not have its type's form (such a link could not be
 * read back).
 */
export function shareLink(entity: EntityRef & { slug?: unknown }, origin: string): string {
  if (!isEntityType(entity.type) || !isValidId(entity.id, entity.type as IdKind)) throw new InvalidIdError(entity.id);
  const id = String(entity.id);
  const slug = typeof entity.slug === 'string' ? entity.slug.trim() : '';
  const tail = slug !== '' && !wholeSegment.has(entity.type) ? `-${encodeSlug(slug)}` : '';
  return `${origin.replace(/\/+$/, '')}/${pluralOf[entity.type]}/${id}${tail}`;
}

const deepLinkScheme = /^doderizirir:\/\//i;

/** The site's host and its "www." form, both lower-case. */
function siteHosts(origin: string): string[] {
  const bare = new URL(origin).hostname.toLowerCase().replace(/^www\./, '');
  return [bare, `www.${bare}`];
}

/** The path without its leading "/" and the query (with "?") of a site link or deep link. */
function pathAndQuery(text: string, origin: string): { path: string; query: string } | null {
  const trimmed = text.trim();
  let rest: string;
  if (deepLinkScheme.test(trimmed)) {
    rest = trimmed.replace(deepLinkScheme, '');
  } else {
    let url: URL;
    try {
      url = new URL(trimmed);
    } catch {
      return null;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    if (!siteHosts(origin).includes(url.hostname.toLowerCase())) return null;
    rest = url.pathname.replace(/^\//, '') + url.search;
  }
  const q = rest.indexOf('?');
  const path = (q < 0 ? rest : rest.slice(0, q)).replace(/\/+$/, '');
  const query = q < 0 ? '' : rest.slice(q + 1).split('?')[0]!;
  return { path, query };
}

/**
 * The entity a site link or deep link names, or null: "artists", "albums", "tracks" and "users"
 * take the name's part before its first "-", "playlists" and "shorts" the whole name, each
 * held to its id form; "artists" with `playing_track_id` names that track. Segments after the
 * second are ignored.
 */
export function entityOfLink(text: string, origin: string): { type: EntityType; id: string } | null {
  const parts = pathAndQuery(text, origin);
  if (!parts) return null;
  const [kind = '', name = ''] = parts.path.split('/');
  const type = typeOfPlural.get(kind);
  if (!type) return null;
  if (type === 'artist') {
    const playing = new URLSearchParams(parts.query).get('playing_track_id');
    if (playing !== null) {
      const id = routeId('track', playing);
      return isValidId(id, 'track') ? { type: 'track', id } : null;
    }
  }
  const id = wholeSegment.has(type) ? name : routeId(type, name);
  return isValidId(id, type) ? { type, id } : null;
}
