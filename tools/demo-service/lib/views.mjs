// How records look to the caller: absolute cover addresses, the caller's likes and follows,
// fresh signed stream addresses and statistics addresses.

import { createHmac } from 'node:crypto';
import { MEDIA, STATIC, VIDEO_CDN, origin } from './hosts.mjs';
import { DEMO_USER_ID, SECOND_USER_ID } from './catalogue.mjs';

/** @param {string|null|undefined} path */
export const staticUrl = (path) => (path ? (path.startsWith('https://') ? path : origin(STATIC) + path) : null);

/**
 * Signs and checks the media addresses of tracks. An address names the track and the audio file,
 * when it was issued and when it expires; all of it is under the signature.
 */
export class MediaSigner {
  /** @param {string|Buffer} secret */
  constructor(secret) {
    this.secret = secret;
    /** Addresses issued before this moment (ms) count as expired (control: expire all). */
    this.notBefore = 0;
  }

  /** @param {string} text */
  mac(text) {
    return createHmac('sha256', this.secret).update(`media:${text}`).digest('base64url').slice(0, 22);
  }

  /** @param {number} trackId @param {string} file @param {number} ttlSeconds */
  trackUrl(trackId, file, ttlSeconds) {
    const iat = Date.now();
    const exp = Math.floor(iat / 1000) + ttlSeconds;
    const path = `/audio/${trackId}/${file}`;
    return `${origin(MEDIA)}${path}?iat=${iat}&exp=${exp}&sig=${this.mac(`${path}|${iat}|${exp}`)}`;
  }

  /**
   * @param {string} path @param {Record<string, string|undefined>} q
   * @returns {'ok'|'bad'|'expired'}
   */
  check(path, q) {
    if (!q.iat || !q.exp || !q.sig || q.sig !== this.mac(`${path}|${q.iat}|${q.exp}`)) return 'bad';
    if (Number(q.exp) * 1000 <= Date.now() || Number(q.iat) < this.notBefore) return 'expired';
    return 'ok';
  }
}

/**
 * The statistics address issued with a track, in the variant the control interface chose.
 * @param {number} trackId @param {number} userId @param {string} variant @param {(s: string) => string} mac
 */
export function statsUrl(trackId, userId, variant, mac) {
  const exp = Math.floor(Date.now() / 1000) + 6 * 3600;
  const other = userId === DEMO_USER_ID ? SECOND_USER_ID : DEMO_USER_ID;
  const sig = (/** @type {string} */ s) => mac(s).slice(0, 16);
  const base = `/external/visitpost/${trackId}`;
  switch (variant) {
    case 'generic': return `${base}/uid/${userId}/plid/0/exp/none/alg/none`;
    case 'no-uid': return `${base}/plid/0/exp/${exp}/alg/hs256/sig/${sig(`${trackId}|-|${exp}`)}`;
    case 'uid-0': return `${base}/uid/0/plid/0/exp/${exp}/alg/hs256/sig/${sig(`${trackId}|0|${exp}`)}`;
    case 'other-uid': return `${base}/uid/${other}/plid/0/exp/${exp}/alg/hs256/sig/${sig(`${trackId}|${other}|${exp}`)}`;
    case 'encoded-dot': return `${base}/%2E%2E/%2E%2E/api/v1/user`;
    case 'double-slash': return `${base}//uid/${userId}/exp/${exp}`;
    case 'outside': return `/api/v1/user?uid=${userId}`;
    case 'playlist': return `${base}/uid/${userId}/plid/77/exp/${exp}/alg/hs256/sig/${sig(`${trackId}|${userId}|${exp}|77`)}`;
    default: return `${base}/uid/${userId}/plid/0/exp/${exp}/alg/hs256/sig/${sig(`${trackId}|${userId}|${exp}`)}`;
  }
}

/**
 * Builds the per-request views over the world for one caller.
 * @param {{world: any, acct: any, userId: number, opts: any, signer: MediaSigner}} ctx
 */
export function viewsFor(ctx) {
  const { world, acct, userId, opts, signer } = ctx;
  const liked = (/** @type {string} */ type, /** @type {string|number} */ id) => acct.likes[type]?.has(String(id)) ?? false;
  const disliked = (/** @type {string} */ type, /** @type {string|number} */ id) => acct.dislikes[type]?.has(String(id)) ?? false;
  const artistRef = (/** @type {any} */ a) => ({ ...a, image: staticUrl(a.image) });
  const userRef = (/** @type {any} */ u) => (u ? { id: u.id, username: u.username, name: u.name, image: staticUrl(u.image) } : null);

  const v = {
    /** @param {any} t */
    track(t) {
      return {
        type: 'track', id: t.id, title: t.title, slug: t.slug,
        image: staticUrl(t.image), image_color: t.image_color,
        artists: t.artists.map(artistRef),
        album: t.album ? { ...t.album, image: staticUrl(t.album.image) } : null,
        duration: t.duration,
        // A few tracks cannot be streamed at all; the client must cope with a null address.
        url: t.id % 211 === 0 ? null : signer.trackUrl(t.id, t.audio, opts.media_ttl_s),
        stats_url: statsUrl(t.id, userId, opts.stats_url, (s) => signer.mac(`stats:${s}`)),
        has_video: t.has_video,
        synced_lyrics: t.synced_lyrics, lyrics: t.lyrics,
        liked: liked('track', t.id), disliked: disliked('track', t.id),
        released_at: t.released_at, likes_count: t.likes_count, plays_count: t.plays_count,
      };
    },
    /** @param {any} a */
    album(a) {
      return {
        type: 'album', id: a.id, title: a.title, slug: a.slug, image: staticUrl(a.image), image_color: a.image_color,
        artists: a.artists.map(artistRef), released_at: a.released_at,
        tracks_count: a.track_ids.length, likes_count: a.likes_count,
        liked: liked('album', a.id), disliked: disliked('album', a.id),
      };
    },
    /** @param {any} a */
    artist(a) {
      return {
        type: 'artist', id: a.id, name: a.name, slug: a.slug, image: staticUrl(a.image), image_color: a.image_color,
        bio: a.bio, followers_count: a.followers_count,
        liked: liked('artist', a.id), disliked: disliked('artist', a.id),
      };
    },
    /** @param {any} p */
    playlist(p) {
      const owner = p.owner_id ? world.byId.user.get(String(p.owner_id)) : null;
      // "images": covers of the first tracks; some playlists have a gap (a track without one).
      const gap = Number(String(p.id).replace(/\D/g, '')) % 3 === 0;
      const images = p.track_ids.slice(0, 4).map((/** @type {number} */ id, /** @type {number} */ i) =>
        (gap && i === 1 ? null : staticUrl(world.byId.track.get(String(id))?.image)));
      return {
        type: 'playlist', id: p.id, title: p.title, slug: p.slug, description: p.description,
        image: staticUrl(p.image), images, image_color: p.image_color,
        is_curated: p.is_curated, is_private: p.is_private, is_moderated: p.is_moderated,
        user: userRef(owner), tracks_count: p.track_ids.length, likes_count: p.likes_count,
        liked: liked('playlist', p.id), disliked: disliked('playlist', p.id),
      };
    },
    /** @param {any} u */
    user(u) {
      const playlists = world.playlists.filter((/** @type {any} */ p) => p.owner_id === u.id && (!p.is_private || u.id === userId));
      return {
        type: 'user', id: u.id, username: u.username, name: u.name, image: staticUrl(u.image),
        is_private: u.is_private, is_following: acct.follows.has(String(u.id)),
        playlists_count: playlists.length, followers_count: u.followers_count, following_count: u.following_count,
      };
    },
    /** @param {any} s */
    short(s) {
      return {
        type: 'short', id: s.id, title: s.title, slug: s.slug,
        url: `${origin(VIDEO_CDN)}/shorts/${s.id}/${s.video}`, image: staticUrl(s.image), duration: s.duration,
        artist: s.artist ? artistRef(s.artist) : null,
        liked: liked('short', s.id), likes_count: s.likes_count + (liked('short', s.id) ? 1 : 0),
      };
    },
    /** The signed-in user's own profile. @param {any} u */
    profile(u) {
      return { id: u.id, username: u.username, name: u.name, image: staticUrl(u.image), is_private: u.is_private, theme: u.theme, phone: u.phone };
    },
    /** Any catalogue record by its type. @param {any} r */
    any(r) {
      switch (r.type) {
        case 'track': return v.track(r);
        case 'album': return v.album(r);
        case 'artist': return v.artist(r);
        case 'playlist': return v.playlist(r);
        case 'user': return v.user(r);
        case 'short': return v.short(r);
        default: return r;
      }
    },
  };
  return v;
}
