// The seeded catalogue: artists, albums, tracks, playlists, users, shorts, categories, notices.
// Everything comes from one fixed seed so that ids, titles and lists are the same on every run
// and on every machine; tests and screenshots can name a record by its id.
//
// Records here are the service's own data without the caller's view of it (liked, following,
// signed media addresses): views.mjs adds those per request.

export const SEED = 0x5eed2024;

/** Small, fast, well-distributed 32-bit generator; plenty for test data. */
export function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The generated audio files (setup.sh) and their lengths in seconds; tracks reuse them.
export const AUDIO_FILES = [
  { file: 'a1.mp3', seconds: 75 },
  { file: 'a2.mp3', seconds: 95 },
  { file: 'a3.mp3', seconds: 130 },
  { file: 'a4.mp3', seconds: 160 },
];
export const COVER_FILES = ['c01.jpg', 'c02.png', 'c03.webp', 'c04.jpg', 'c05.png', 'c06.webp',
  'c07.jpg', 'c08.png', 'c09.webp', 'c10.jpg', 'c11.png', 'c12.webp'];
export const COLOURS = ['#A62440', '#1E6F8C', '#6B8E23', '#C2185B', '#F9A825', '#455A64',
  '#7B1FA2', '#00897B', '#D84315', '#3949AB', '#8D6E63', '#43A047'];

const FA_FIRST = ['آرمان', 'نیلوفر', 'کاوه', 'ترانه', 'بردیا', 'سارا', 'مهیار', 'شبنم', 'رامین',
  'پریسا', 'سیاوش', 'مریم', 'امید', 'لیلا', 'بهراد', 'یاسمن'];
const FA_LAST = ['رها', 'سپهر', 'آسمان', 'مهر', 'نوروز', 'پارسا', 'دریا', 'ستاره', 'کوهسار',
  'باران', 'آذر', 'کیان', 'روشن', 'نیکنام'];
const EN_ARTISTS = ['Nova Lane', 'Echo Harbor', 'The Quiet Rivers', 'Mira Vale', 'Atlas Bloom',
  'Juniper Sky', 'Kite and Key', 'Luma North', 'Paper Satellites', 'Violet Coast', 'Owen Marsh',
  'Saffron Lights', 'Low Tide Club', 'Iris Hale', 'Northbound', 'Cold Orchard', 'Ada Reyes',
  'Glass Animals Choir', 'Silver Pines', 'Tomas Wren', 'Blue Meridian', 'Halcyon Days',
  'Marlow Street', 'Echo Park Duo'];
const FA_WORDS = ['شب', 'باران', 'دلتنگی', 'ماه', 'خیابان', 'رویا', 'آینه', 'پرواز', 'سکوت',
  'بهار', 'دریا', 'نور', 'خاطره', 'عاشقانه', 'تنهایی', 'جاده', 'ستاره', 'آسمان', 'پاییز', 'شهر',
  'قرار', 'نگاه', 'خورشید', 'کوچه'];
const EN_WORDS = ['Midnight', 'Echoes', 'Golden', 'River', 'Neon', 'Summer', 'Paper', 'Hearts',
  'Falling', 'Lights', 'Home', 'Static', 'Velvet', 'Ocean', 'Wild', 'Dream', 'Signal', 'Winter',
  'Runaway', 'Gravity'];
const CATEGORY_TITLES = ['پاپ', 'سنتی', 'راک', 'رپ', 'آرامش', 'ورزش', 'عاشقانه', 'کلاسیک',
  'الکترونیک', 'جاز', 'Lo-fi', 'Indie'];

export const DEMO_PHONE = '09120000001';
export const SECOND_PHONE = '09120000002';
export const DEMO_USER_ID = 1001;
export const SECOND_USER_ID = 1002;

const DAY = 86_400_000;
const EPOCH = Date.UTC(2024, 0, 1);

/**
 * Slug as the service writes it: Latin lower case with hyphens; Persian letters kept.
 * @param {string} text
 */
export function slugify(text) {
  return text.trim().toLowerCase().replace(/[^\p{L}\p{N}]+/gu, '-').replace(/^-+|-+$/g, '');
}

/** @param {string} kind @param {string|number} id @param {string} file */
function coverPath(kind, id, file) {
  return `/covers/${kind}-${id}-${file}`;
}

/**
 * Builds the whole catalogue. Pure: the same result for the same seed.
 * @param {number} [seed]
 */
export function buildCatalogue(seed = SEED) {
  const rnd = mulberry32(seed);
  const int = (/** @type {number} */ lo, /** @type {number} */ hi) => lo + Math.floor(rnd() * (hi - lo + 1));
  /** @template T @param {T[]} list @returns {T} */
  const pick = (list) => /** @type {T} */ (list[Math.floor(rnd() * list.length)]);
  /** @template T @param {T[]} list @param {number} n @returns {T[]} */
  const sample = (list, n) => {
    const copy = list.slice();
    for (let i = copy.length - 1; i > 0; i--) {
      const j = Math.floor(rnd() * (i + 1));
      [copy[i], copy[j]] = [/** @type {T} */ (copy[j]), /** @type {T} */ (copy[i])];
    }
    return copy.slice(0, n);
  };
  const cover = () => pick(COVER_FILES);
  const colour = () => pick(COLOURS);
  const date = (/** @type {number} */ maxDaysBack) => new Date(EPOCH - int(0, maxDaysBack) * DAY).toISOString();
  const faTitle = () => (rnd() < 0.5 ? pick(FA_WORDS) : `${pick(FA_WORDS)} ${rnd() < 0.5 ? 'و ' : ''}${pick(FA_WORDS)}`);
  const enTitle = () => (rnd() < 0.4 ? pick(EN_WORDS) : `${pick(EN_WORDS)} ${pick(EN_WORDS)}`);

  // Artists 1-56 Persian (iranian), 57-80 Latin (foreign).
  /** @type {any[]} */
  const artists = [];
  for (let id = 1; id <= 80; id++) {
    const iranian = id <= 56;
    const name = iranian
      ? `${FA_FIRST[(id - 1) % FA_FIRST.length]} ${FA_LAST[Math.floor((id - 1) / FA_FIRST.length) % FA_LAST.length]}`
      : /** @type {string} */ (EN_ARTISTS[(id - 57) % EN_ARTISTS.length]);
    const file = cover();
    const bioLong = id % 3 === 0;
    const bio = iranian
      ? `${name} خواننده و آهنگساز است.` + (bioLong ? ' ' + Array.from({ length: 40 }, () => pick(FA_WORDS)).join(' ') + '.' : '')
      : `${name} is a songwriter and producer.` + (bioLong ? ' ' + Array.from({ length: 50 }, () => pick(EN_WORDS).toLowerCase()).join(' ') + '.' : '');
    artists.push({
      type: 'artist', id, name, slug: slugify(name),
      image: id % 17 === 0 ? null : coverPath('artist', id, file),
      image_color: id % 11 === 0 ? 'not-a-colour' : colour(),
      bio: id % 9 === 0 ? null : bio,
      nationality: iranian ? 'iranian' : 'foreign',
      followers_count: int(100, 900_000),
    });
  }
  const artistRef = (/** @type {any} */ a) => ({ type: 'artist', id: a.id, name: a.name, slug: a.slug, image: a.image });

  // Albums 1-120, each by one artist (every fifth with a guest), 4-12 tracks.
  /** @type {any[]} */
  const albums = [];
  /** @type {any[]} */
  const tracks = [];
  const newTrack = (/** @type {any[]} */ by, /** @type {any|null} */ album) => {
    const id = tracks.length + 1;
    const latin = by[0].nationality === 'foreign';
    const title = latin ? enTitle() : faTitle();
    const audio = AUDIO_FILES[(id - 1) % AUDIO_FILES.length];
    const t = {
      type: 'track', id, title, slug: slugify(title),
      image: album ? album.image : coverPath('track', id, cover()),
      image_color: album ? album.image_color : colour(),
      artists: by.map(artistRef),
      album: album ? { type: 'album', id: album.id, title: album.title, image: album.image, slug: album.slug } : null,
      duration: audio?.seconds,
      audio: audio?.file,
      has_video: id % 7 === 0,
      released_at: id % 13 === 0 ? null : (album ? album.released_at : date(2000)),
      likes_count: int(0, 50_000),
      plays_count: int(0, 2_000_000),
      nationality: by[0].nationality,
      remix: id % 10 === 3 ? (id % 20 === 3 ? 'tarnel' : 'dj') : null,
      lyrics: /** @type {string|null} */ (null),
      synced_lyrics: /** @type {any[]|null} */ (null),
    };
    const lines = Array.from({ length: int(6, 14) }, () => (latin ? `${enTitle()} ${pick(EN_WORDS).toLowerCase()}` : `${faTitle()} ${pick(FA_WORDS)}`));
    switch (id % 5) {
      case 0: // synced, times as numbers
        t.synced_lyrics = lines.map((text, i) => ({ time: 2 + i * 5.5, text }));
        break;
      case 1: // synced, times as numeric texts
        t.synced_lyrics = lines.map((text, i) => ({ time: (3 + i * 6).toFixed(2), text }));
        t.lyrics = lines.join('\n');
        break;
      case 2: // plain text only (CR LF and a blank line on purpose)
        t.lyrics = lines.slice(0, 5).join('\r\n') + '\n\n' + lines.slice(5).join('\n');
        break;
      default:
        break;
    }
    tracks.push(t);
    return t;
  };
  for (let id = 1; id <= 120; id++) {
    const main = /** @type {any} */ (artists[(id * 7) % artists.length]);
    const by = id % 5 === 0 ? [main, artists[(id * 13) % artists.length]] : [main];
    const latin = main.nationality === 'foreign';
    const title = latin ? enTitle() : faTitle();
    const album = {
      type: 'album', id, title, slug: slugify(title),
      image: coverPath('album', id, cover()), image_color: colour(),
      artists: by.map(artistRef), released_at: date(3000),
      likes_count: int(0, 20_000), track_ids: /** @type {number[]} */ ([]),
    };
    albums.push(album);
    const n = int(4, 12);
    for (let k = 0; k < n; k++) album.track_ids.push(newTrack(by, album).id);
    /** @type {any} */ (album).tracks_count = album.track_ids.length;
  }
  // Singles up to 3000 tracks in all.
  while (tracks.length < 3000) newTrack([pick(artists)], null);

  // Users: 1001 the demo account, 1002 a second account (no liked artists yet), 2001-2040 others.
  /** @type {any[]} */
  const users = [];
  const addUser = (/** @type {number} */ id, /** @type {string} */ username, /** @type {string} */ name, /** @type {boolean} */ priv, /** @type {string|null} */ phone) => {
    users.push({
      type: 'user', id, username, name, image: id % 4 === 0 ? null : coverPath('user', id, cover()),
      is_private: priv, phone, theme: 'dark', followers_count: int(0, 5000), following_count: int(0, 300),
    });
  };
  addUser(DEMO_USER_ID, 'demo.listener', 'شنونده نمایشی', false, DEMO_PHONE);
  addUser(SECOND_USER_ID, 'second.listener', 'Second Listener', false, SECOND_PHONE);
  for (let id = 2001; id <= 2040; id++) {
    const latin = id % 3 === 0;
    const username = latin ? `${pick(EN_WORDS).toLowerCase()}_${id}` : `user${id}`;
    addUser(id, username, latin ? `${pick(EN_WORDS)} ${pick(EN_WORDS)}` : `${pick(FA_FIRST)} ${pick(FA_LAST)}`, id % 5 === 0, null);
  }
  const userRef = (/** @type {any} */ u) => ({ id: u.id, username: u.username, name: u.name, image: u.image });

  // Playlists. Ids are text with a hyphen ("pl-7"): the client uses them whole.
  /** @type {any[]} */
  const playlists = [];
  const addPlaylist = (/** @type {number} */ n, /** @type {any} */ fields) => {
    const id = `pl-${n}`;
    const latin = n % 4 === 0;
    const title = fields.title ?? (latin ? enTitle() : faTitle());
    const pl = {
      type: 'playlist', id, title, slug: slugify(title),
      description: n % 3 === 0 ? null : (latin ? `A mix of ${pick(EN_WORDS).toLowerCase()} songs.` : `مجموعه‌ای از آهنگ‌های ${pick(FA_WORDS)}.`) + (n % 5 === 0 ? ' ' + Array.from({ length: 30 }, () => pick(FA_WORDS)).join(' ') : ''),
      image: coverPath('playlist', id, cover()), image_color: colour(),
      is_curated: false, is_private: false, is_moderated: false, owner_id: /** @type {number|null} */ (null),
      likes_count: int(0, 30_000), created_at: date(800), track_ids: /** @type {number[]} */ ([]),
      ...fields,
    };
    playlists.push(pl);
    return pl;
  };
  // pl-1..pl-20 curated (pl-2 holds 2400 tracks for paging and long virtual lists).
  for (let n = 1; n <= 20; n++) {
    const size = n === 2 ? 2400 : int(12, 60);
    addPlaylist(n, {
      is_curated: true,
      ...(n === 2 ? { title: 'همه آهنگ‌های rizav uvaro' } : {}),
      track_ids: sample(tracks, size).map((t) => t.id),
    });
  }
  // pl-21..pl-50 other users' playlists: some without a cover, "images" with nulls.
  for (let n = 21; n <= 50; n++) {
    const owner = /** @type {any} */ (users[2 + ((n - 21) % 40)]);
    const ids = sample(tracks, int(0, 40)).map((t) => t.id);
    addPlaylist(n, {
      owner_id: owner.id, is_private: n % 6 === 0, is_moderated: n % 7 === 0,
      image: n % 2 === 0 ? null : coverPath('playlist', `pl-${n}`, cover()),
      track_ids: ids,
    });
  }
  // pl-51..pl-56 the demo account's own playlists; pl-57 the second account's.
  addPlaylist(51, { owner_id: DEMO_USER_ID, title: 'آهنگ‌های من', track_ids: sample(tracks, 35).map((t) => t.id) });
  addPlaylist(52, { owner_id: DEMO_USER_ID, title: 'Road Trip', image: null, track_ids: sample(tracks, 8).map((t) => t.id) });
  addPlaylist(53, { owner_id: DEMO_USER_ID, title: 'خالی', image: null, description: null, track_ids: [] });
  addPlaylist(54, { owner_id: DEMO_USER_ID, title: 'خصوصی', is_private: true, track_ids: sample(tracks, 20).map((t) => t.id) });
  addPlaylist(55, { owner_id: DEMO_USER_ID, title: 'Two covers', image: null, track_ids: sample(tracks.filter((t) => !t.album), 2).map((t) => t.id) });
  addPlaylist(56, { owner_id: DEMO_USER_ID, title: 'برای دویدن', track_ids: sample(tracks, 120).map((t) => t.id) });
  addPlaylist(57, { owner_id: SECOND_USER_ID, title: 'Second list', track_ids: sample(tracks, 10).map((t) => t.id) });

  // Shorts 1-60 (every tenth without an artist).
  /** @type {any[]} */
  const shorts = [];
  for (let id = 1; id <= 60; id++) {
    const a = id % 10 === 0 ? null : pick(artists);
    const title = a && a.nationality === 'foreign' ? enTitle() : faTitle();
    shorts.push({
      type: 'short', id, title, slug: slugify(title),
      image: coverPath('short', id, cover()), video: id % 2 ? 's1.mp4' : 's2.mp4', duration: 5,
      artist: a ? artistRef(a) : null, likes_count: int(0, 90_000),
    });
  }

  // Categories with their playlists (curated and other users' public ones).
  const publicPlaylists = playlists.filter((p) => !p.is_private && p.owner_id !== DEMO_USER_ID && p.owner_id !== SECOND_USER_ID);
  const categories = CATEGORY_TITLES.map((title, i) => ({
    type: 'category', id: i + 1, title, image: coverPath('category', i + 1, cover()),
    playlist_ids: sample(publicPlaylists, int(6, 36)).map((p) => p.id),
  }));

  // Slides of the home banner: tracks, albums, playlists, artists, and one slide without a target.
  const slides = [
    { id: 1, image: coverPath('slide', 1, cover()), target: ['track', 10] },
    { id: 2, image: coverPath('slide', 2, cover()), target: ['album', 3] },
    { id: 3, image: null, target: ['playlist', 'pl-1'] },
    { id: 4, image: coverPath('slide', 4, cover()), target: ['artist', 5] },
    { id: 5, image: coverPath('slide', 5, cover()), target: null },
    { id: 6, image: coverPath('slide', 6, cover()), target: ['track', 25] },
  ];

  const byId = {
    artist: new Map(artists.map((a) => [String(a.id), a])),
    album: new Map(albums.map((a) => [String(a.id), a])),
    track: new Map(tracks.map((t) => [String(t.id), t])),
    playlist: new Map(playlists.map((p) => [String(p.id), p])),
    user: new Map(users.map((u) => [String(u.id), u])),
    short: new Map(shorts.map((s) => [String(s.id), s])),
    category: new Map(categories.map((c) => [String(c.id), c])),
  };

  // Per-account starting state (library, history, notices). Timestamps descend from EPOCH so
  // that sorting by liked_at has a fixed answer.
  const seedAccount = (/** @type {number} */ userId) => {
    const own = playlists.filter((p) => p.owner_id === userId).map((p) => p.id);
    if (userId !== DEMO_USER_ID) {
      return { likes: { track: new Map(), album: new Map(), artist: new Map(), playlist: new Map(), short: new Map() },
        dislikes: { track: new Set(), album: new Set(), artist: new Set(), playlist: new Set(), short: new Set() },
        follows: new Map(), history: /** @type {number[]} */ ([]), own, notices: buildNotices(userId, 12) };
    }
    let t = EPOCH;
    const stamp = () => new Date((t -= int(1, 40) * 60_000)).toISOString();
    const likeMap = (/** @type {any[]} */ list) => new Map(list.map((x) => [String(x.id), stamp()]));
    const likedTracks = sample(tracks, 1500);
    // Track 7 starts both liked and disliked (a record the client must repair).
    if (!likedTracks.some((x) => x.id === 7)) likedTracks.unshift(/** @type {any} */ (tracks[6]));
    return {
      likes: {
        track: likeMap(likedTracks), album: likeMap(sample(albums, 25)), artist: likeMap(sample(artists, 15)),
        playlist: likeMap(sample(playlists.filter((p) => p.owner_id !== userId && !p.is_private), 10)),
        short: likeMap(sample(shorts, 5)),
      },
      dislikes: { track: new Set(['7', ...sample(tracks, 10).map((x) => String(x.id))]), album: new Set(), artist: new Set(), playlist: new Set(), short: new Set() },
      follows: likeMap(sample(users.filter((u) => u.id >= 2001), 12)),
      history: sample(tracks, 80).map((x) => x.id),
      own,
      notices: buildNotices(userId, 150),
    };
  };

  /** Notices with every kind of action_url the client must handle. */
  function buildNotices(/** @type {number} */ userId, /** @type {number} */ count) {
    const notices = [];
    const keys = ['new_releases', 'followed_artists', 'playlists', 'promotions'];
    for (let i = 1; i <= count; i++) {
      const tr = /** @type {any} */ (tracks[(i * 37) % tracks.length]);
      const al = /** @type {any} */ (albums[(i * 11) % albums.length]);
      const ar = /** @type {any} */ (artists[(i * 5) % artists.length]);
      const variants = [
        { action_url: `/tracks/${tr.id}-${tr.slug}`, entity_type: 'track', entity_id: tr.id },
        { action_url: `https://www.doderizirir.test/albums/${al.id}-${al.slug}`, entity_type: 'album', entity_id: al.id },
        { action_url: '/playlists/pl-21', entity_type: 'playlist', entity_id: 'pl-21' },
        { action_url: null, entity_type: 'artist', entity_id: ar.id },
        { action_url: '//elsewhere.example/offer', entity_type: null, entity_id: null },
        { action_url: 'javascript:alert(1)', entity_type: 'track', entity_id: tr.id },
        { action_url: `doderizirir://artist/${ar.id}`, entity_type: null, entity_id: null },
        { action_url: 'https://elsewhere.example/news', entity_type: null, entity_id: null },
        { action_url: '  ', entity_type: null, entity_id: null },
      ];
      const v = /** @type {any} */ (variants[i % variants.length]);
      notices.push({
        id: userId * 10_000 + i,
        title: v.entity_type === 'album' ? `آلبوم تازه: ${al.title}` : v.entity_type === 'track' ? `آهنگ تازه از ${tr.artists[0].name}` : `خبر تازه ${i}`,
        body: i % 4 === 0 ? null : 'برای شنیدن همین حالا سر بزنید.',
        image: i % 6 === 0 ? null : (v.entity_type === 'album' ? al.image : tr.image),
        created_at: new Date(EPOCH - i * 3 * 3_600_000).toISOString(),
        read: i > 30,
        category: keys[i % keys.length],
        ...v,
      });
    }
    return notices;
  }

  return {
    artists, albums, tracks, playlists, users, shorts, categories, slides, byId,
    seedAccount, userRef,
    accounts: [
      { phone: DEMO_PHONE, userId: DEMO_USER_ID, hasLikedArtists: true },
      { phone: SECOND_PHONE, userId: SECOND_USER_ID, hasLikedArtists: false },
    ],
  };
}

/** @typedef {ReturnType<typeof buildCatalogue>} Catalogue */
