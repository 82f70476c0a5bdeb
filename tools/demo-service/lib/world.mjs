// The mutable state of one run: the catalogue (playlists and profiles change as users edit
// them) and each account's library, history, notices and preferences. `reset` puts everything
// back to the seed.

import { buildCatalogue } from './catalogue.mjs';

export const NOTICE_CATEGORIES = [
  { key: 'new_releases', title: 'انتشارهای تازه', description: 'آهنگ‌ها و آلبوم‌های تازه' },
  { key: 'followed_artists', title: 'هنرمندان دنبال‌شده', description: 'خبرهای هنرمندانی که دوست دارید' },
  { key: 'playlists', title: 'پلی‌لیست‌ها', description: 'پلی‌لیست‌های تازه و به‌روزشده' },
  { key: 'promotions', title: 'پیشنهادها', description: 'پیشنهادهای ویژه' },
];

export class World {
  // The seed's state; reset() builds it afresh.
  catalogue = buildCatalogue();
  artists = this.catalogue.artists;
  albums = this.catalogue.albums;
  tracks = this.catalogue.tracks;
  playlists = this.catalogue.playlists;
  users = this.catalogue.users;
  shorts = this.catalogue.shorts;
  categories = this.catalogue.categories;
  slides = this.catalogue.slides;
  byId = this.catalogue.byId;
  accountsByPhone = new Map(this.catalogue.accounts.map((a) => [a.phone, a]));
  /** @type {Map<number, any>} */
  accts = new Map();
  /** @type {Map<string, {type: string, data: Buffer}>} uploaded pictures by file name */
  uploads = new Map();
  nextPlaylist = 1000;
  nextUpload = 1;

  reset() {
    const c = buildCatalogue();
    this.catalogue = c;
    this.artists = c.artists;
    this.albums = c.albums;
    this.tracks = c.tracks;
    this.playlists = c.playlists;
    this.users = c.users;
    this.shorts = c.shorts;
    this.categories = c.categories;
    this.slides = c.slides;
    this.byId = c.byId;
    this.accountsByPhone = new Map(c.accounts.map((a) => [a.phone, a]));
    this.accts = new Map();
    this.uploads = new Map();
    this.nextPlaylist = 1000;
    this.nextUpload = 1;
  }

  /** The account state of a user, made from the seed on first use. @param {number} userId */
  account(userId) {
    let a = this.accts.get(userId);
    if (!a) {
      a = {
        ...this.catalogue.seedAccount(userId),
        prefs: {
          master: { title: 'اعلان‌ها', description: 'دریافت همه اعلان‌ها', enabled: true },
          categories: NOTICE_CATEGORIES.map((c) => ({ ...c, enabled: true })),
          quiet_hours: userId % 2 === 1
            ? { enabled: false, from: '23:00', to: '07:30', timezone: 'Asia/Tehran', title: 'ساعت‌های سکوت', description: 'در این ساعت‌ها اعلانی فرستاده نمی‌شود' }
            : undefined,
        },
      };
      this.accts.set(userId, a);
    }
    return a;
  }

  /** @param {string} type @param {string|number} id */
  find(type, id) {
    return /** @type {any} */ (this.byId)[type]?.get(String(id)) ?? null;
  }

  /** @param {any} fields */
  addPlaylist(fields) {
    const id = `pl-${this.nextPlaylist++}`;
    const p = {
      type: 'playlist', id, slug: '', description: null, image: null, image_color: '#455A64',
      is_curated: false, is_private: false, is_moderated: false, likes_count: 0,
      created_at: new Date().toISOString(), track_ids: [], ...fields,
    };
    this.playlists.push(p);
    this.byId.playlist.set(id, p);
    return p;
  }

  /** @param {string} id */
  removePlaylist(id) {
    this.playlists.splice(this.playlists.findIndex((p) => p.id === id), 1);
    this.byId.playlist.delete(id);
  }
}
