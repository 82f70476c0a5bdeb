// Answer shapes of the service's records, as the client reads them, and a checker that lists
// every place where a value does not fit. Used by the demo service's tests.

/**
 * A shape is one of:
 * - 'string' | 'number' | 'boolean' | 'null' | 'any' | 'object'
 * - [shape]                 a non-empty list whose items fit
 * - {arrayOf: shape}        a list, possibly empty
 * - {nullable: shape}       null or the shape
 * - {oneOf: shape[]}
 * - {eq: value}
 * - {byType: {type: shape}} a catalogue record, checked by its `type`
 * - {key: shape, 'key?': shape}  an object; a key ending in "?" may be absent
 * @typedef {any} Shape
 */

/**
 * @param {unknown} value @param {Shape} shape @param {string} [at]
 * @returns {string[]} the mismatches, empty when the value fits
 */
export function mismatches(value, shape, at = '$') {
  /** @type {string[]} */
  const out = [];
  const fail = (/** @type {string} */ what) => out.push(`${at}: ${what}, got ${JSON.stringify(value)?.slice(0, 80)}`);
  if (typeof shape === 'string') {
    const ok = shape === 'any' ? value !== undefined
      : shape === 'null' ? value === null
        : shape === 'object' ? typeof value === 'object' && value !== null && !Array.isArray(value)
          : typeof value === shape && (shape !== 'number' || Number.isFinite(value));
    if (!ok) fail(`expected ${shape}`);
    return out;
  }
  if (Array.isArray(shape)) {
    if (!Array.isArray(value) || value.length === 0) fail('expected a non-empty list');
    else value.forEach((v, i) => out.push(...mismatches(v, shape[0], `${at}[${i}]`)));
    return out;
  }
  if ('arrayOf' in shape) {
    if (!Array.isArray(value)) fail('expected a list');
    else value.forEach((v, i) => out.push(...mismatches(v, shape.arrayOf, `${at}[${i}]`)));
    return out;
  }
  if ('nullable' in shape) return value === null ? out : mismatches(value, shape.nullable, at);
  if ('eq' in shape) {
    if (value !== shape.eq) fail(`expected ${JSON.stringify(shape.eq)}`);
    return out;
  }
  if ('oneOf' in shape) {
    if (!shape.oneOf.some((/** @type {Shape} */ s) => mismatches(value, s, at).length === 0)) fail('fits none of the alternatives');
    return out;
  }
  if ('byType' in shape) {
    const t = /** @type {any} */ (value)?.type;
    if (!(t in shape.byType)) fail(`expected a record of type ${Object.keys(shape.byType).join('|')}`);
    else out.push(...mismatches(value, shape.byType[t], at));
    return out;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    fail('expected an object');
    return out;
  }
  for (const [k, s] of Object.entries(shape)) {
    const optional = k.endsWith('?');
    const key = optional ? k.slice(0, -1) : k;
    const v = /** @type {any} */ (value)[key];
    if (v === undefined) {
      if (!optional) out.push(`${at}.${key}: missing`);
    } else {
      out.push(...mismatches(v, s, `${at}.${key}`));
    }
  }
  return out;
}

const S = 'string';
const N = 'number';
const B = 'boolean';
const nul = (/** @type {Shape} */ s) => ({ nullable: s });

export const ARTIST_REF = { id: N, name: S, slug: S, image: nul(S) };
export const TRACK = {
  type: { eq: 'track' }, id: N, title: S, slug: S, image: nul(S), image_color: nul(S),
  artists: [ARTIST_REF], album: nul({ id: N, title: S, image: nul(S) }), duration: N,
  url: nul(S), stats_url: S, has_video: B,
  synced_lyrics: nul({ arrayOf: { time: { oneOf: [N, S] }, text: S } }), lyrics: nul(S),
  liked: B, disliked: B, released_at: nul(S),
};
export const ALBUM = {
  type: { eq: 'album' }, id: N, title: S, slug: S, image: nul(S), image_color: nul(S),
  artists: [ARTIST_REF], tracks_count: N, likes_count: N, liked: B, disliked: B,
};
export const ARTIST = {
  type: { eq: 'artist' }, id: N, name: S, slug: S, image: nul(S), image_color: nul(S), bio: nul(S), liked: B, disliked: B,
};
export const PLAYLIST = {
  type: { eq: 'playlist' }, id: S, title: S, slug: S, description: nul(S), image: nul(S),
  images: { arrayOf: nul(S) }, image_color: nul(S), is_curated: B, is_private: B,
  user: nul({ id: N, username: S, name: S, image: nul(S) }), tracks_count: N, likes_count: N, liked: B, disliked: B,
};
export const USER = {
  type: { eq: 'user' }, id: N, username: S, name: S, image: nul(S), is_private: B, is_following: B,
  playlists_count: N, followers_count: N,
};
export const SHORT = {
  type: { eq: 'short' }, id: N, title: S, url: S, image: nul(S), duration: N,
  artist: nul(ARTIST_REF), liked: B, likes_count: N,
};
export const ENTITY = { byType: { track: TRACK, album: ALBUM, artist: ARTIST, playlist: PLAYLIST, user: USER, short: SHORT } };
export const PROFILE = { id: N, username: S, name: S, image: nul(S), is_private: B, theme: S, phone: S };
export const NOTICE = {
  id: N, title: S, body: nul(S), image: nul(S), created_at: S, read: B, action_url: nul(S),
  entity_type: nul(S), entity_id: nul({ oneOf: [N, S] }),
};
export const PREFS = {
  master: { title: S, description: S, enabled: B },
  categories: [{ key: S, title: S, description: S, enabled: B }],
  'quiet_hours?': { enabled: B, from: S, to: S, timezone: S, title: S },
};
export const paged = (/** @type {Shape} */ s) => ({ data: [s], page: N, has_next_page: B });
export const OK = { message: S };
