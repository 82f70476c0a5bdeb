// The service's web API under /api/v1 on the site host: sign-in and tokens, account and
// device, notifications, updates' release notes, playback, catalogue, search and library.
// Bodies and queries are checked by the server library's schemas; a failed check answers 422
// with per-field Persian messages, the way the service reports invalid input.

import { randomInt } from 'node:crypto';
import { messageFor } from './faults.mjs';
import { staticUrl, viewsFor } from './views.mjs';
import { NOTICE_CATEGORIES } from './world.mjs';

const PAGE = 20;
const TRACK_PAGE = 50;
const OTP_TTL_MS = 180_000;
const OTP_TRIES = 5;

/** An error answered as it stands. */
export class HttpError extends Error {
  /** @param {number} status @param {Record<string, unknown>} [body] */
  constructor(status, body) {
    super(String(body?.message ?? messageFor(status)));
    this.status = status;
    this.body = body ?? { message: messageFor(status) };
  }
}
const fail = (/** @type {number} */ status, /** @type {string|undefined} */ message = undefined, extra = {}) =>
  new HttpError(status, { message: message ?? messageFor(status), ...extra });
const invalid = (/** @type {Record<string, string[]>} */ errors) =>
  new HttpError(422, { message: messageFor(422), errors });

// --- schema pieces --------------------------------------------------------------------------
const pageQuery = { page: { type: 'integer', minimum: 1, default: 1 } };
const q = (/** @type {Record<string, any>} */ props, /** @type {string[]} */ required = []) =>
  ({ querystring: { type: 'object', properties: props, required } });
const body = (/** @type {Record<string, any>} */ props, /** @type {string[]} */ required = [], extra = {}) =>
  ({ body: { type: 'object', properties: props, required, ...extra } });
const idParam = { params: { type: 'object', properties: { id: { type: 'string', maxLength: 64 } }, required: ['id'] } };
const idList = { type: 'array', items: { type: ['integer', 'string'] }, minItems: 1 };

/** Persian text for one schema failure. @param {any} e */
function schemaMessage(e) {
  switch (e.keyword) {
    case 'required': return 'این مورد لازم است.';
    case 'maxItems': return `حداکثر ${e.params.limit} مورد مجاز است.`;
    case 'minItems': return 'دست‌کم یک مورد لازم است.';
    case 'enum': return 'مقدار انتخاب‌شده معتبر نیست.';
    case 'pattern': case 'format': return 'قالب این مورد درست نیست.';
    case 'minLength': return 'این مورد نباید خالی باشد.';
    case 'maxLength': return `حداکثر ${e.params.limit} نویسه مجاز است.`;
    case 'additionalProperties': return 'این مورد شناخته نیست.';
    default: return 'مقدار این مورد معتبر نیست.';
  }
}

/** The 422 body for a failed schema check. @param {any[]} validation */
export function validationBody(validation) {
  /** @type {Record<string, string[]>} */
  const errors = {};
  for (const e of validation) {
    const field = e.keyword === 'required' ? e.params.missingProperty
      : e.keyword === 'additionalProperties' ? e.params.additionalProperty
        : (e.instancePath || '/').slice(1).split('/')[0] || 'request';
    (errors[field] ??= []).push(schemaMessage(e));
  }
  return { message: messageFor(422), errors };
}

/**
 * @param {import('fastify').FastifyInstance} app
 * @param {any} svc  the running service: world, tokens, faults, recorder, opts, signer, log, otp
 */
export async function apiRoutes(app, svc) {
  const { world, tokens, recorder } = svc;

  // Every route needs a signed-in caller unless it says otherwise.
  app.addHook('preHandler', async (request) => {
    if (/** @type {any} */ (request.routeOptions.config).anonymous) return;
    const h = request.headers.authorization;
    const m = typeof h === 'string' ? /^Bearer (.+)$/.exec(h) : null;
    const v = tokens.verifyAccess(m?.[1]);
    if ('error' in v) throw fail(401, 'Unauthenticated.', { error_code: v.error === 'expired' ? 'token_expired' : 'unauthenticated' });
    const user = world.find('user', v.userId);
    if (!user) throw fail(401, 'Unauthenticated.');
    /** @type {any} */ (request).caller = { userId: v.userId, jti: v.jti, family: v.family, user, acct: world.account(v.userId) };
  });

  /** @param {any} request */
  const ctx = (request) => {
    const c = request.caller;
    return { c, v: viewsFor({ world, acct: c.acct, userId: c.userId, opts: svc.opts, signer: svc.signer }) };
  };
  /** A single record, wrapped in {data} when the control interface asks for it. @param {any} rec */
  const one = (rec) => (svc.opts.wrap_records ? { data: rec } : rec);

  /**
   * One page of a list, with the scripted paging faults applied.
   * @param {any} request @param {any[]} items @param {(x: any) => any} view @param {number} [size]
   */
  const paged = (request, items, view, size = PAGE) => {
    const page = request.query.page ?? 1;
    const fault = svc.faults.pagingFor(request.url.split('?')[0]);
    if (fault?.mode === 'empty' && (fault.pages ?? [1]).includes(page)) return { data: [], page, has_next_page: true };
    if (fault?.mode === 'endless') {
      // New records on every page, so that only the client's page cap ends the list: the list's
      // own records while it lasts, then the whole catalogue's tracks for a track list, or the
      // list's records again under ids made distinct by the page number.
      const start = (page - 1) * size;
      if (start < items.length) return { data: items.slice(start, start + size).map(view), page, has_next_page: true };
      if (items[0]?.type === 'track' && start + size <= world.tracks.length) {
        return { data: world.tracks.slice(start, start + size).map(ctx(request).v.track), page, has_next_page: true };
      }
      const data = Array.from({ length: Math.min(size, items.length) }, (_, i) => {
        const rec = view(items[(start + i) % items.length]);
        return { ...rec, id: typeof rec.id === 'number' ? rec.id + page * 1_000_000 : `${rec.id}~${page}` };
      });
      return { data, page, has_next_page: true };
    }
    const at = fault?.mode === 'repeat' && page > 1 ? page - 1 : page;
    const start = (at - 1) * size;
    return { data: items.slice(start, start + size).map(view), page, has_next_page: start + size < items.length };
  };

  /** @param {string} type @param {string|number} id */
  const need = (type, id) => {
    const r = world.find(type, id);
    if (!r) throw fail(404);
    return r;
  };
  /** A playlist the caller may see. @param {any} c @param {string} id */
  const visiblePlaylist = (c, id) => {
    const p = need('playlist', id);
    if (p.is_private && p.owner_id !== c.userId) throw fail(404);
    return p;
  };
  /** @param {any} c @param {string} id */
  const ownPlaylist = (c, id) => {
    const p = visiblePlaylist(c, id);
    if (p.owner_id !== c.userId) throw fail(403, 'فقط سازنده پلی‌لیست می‌تواند آن را تغییر دهد.');
    return p;
  };
  const tracksOf = (/** @type {number[]} */ ids) => ids.map((id) => world.find('track', id)).filter(Boolean);

  // --- sign-in, tokens ------------------------------------------------------------------------
  const anonymous = { config: { anonymous: true } };

  app.post('/login', { ...anonymous, schema: { ...body({ phone_number: { type: 'string' } }) } }, async (request) => {
    const phone = /** @type {any} */ (request.body)?.phone_number;
    if (typeof phone !== 'string' || !/^09\d{9}$/.test(phone)) throw fail(400, 'شماره موبایل درست نیست.');
    const code = svc.otp ?? String(randomInt(0, 10_000)).padStart(4, '0');
    svc.pendingOtp.set(phone, { code, expiresAt: Date.now() + OTP_TTL_MS, tries: 0 });
    svc.log(`one-time code for ${phone}: ${code}`);
    return { message: 'کد تأیید فرستاده شد.' };
  });

  app.post('/verify-otp', { ...anonymous, schema: { ...body({ phone_number: { type: 'string', pattern: '^09[0-9]{9}$' }, otp: { type: 'string', pattern: '^[0-9]{4}$' } }, ['phone_number', 'otp']) } }, async (request) => {
    const { phone_number: phone, otp } = /** @type {any} */ (request.body);
    const pending = svc.pendingOtp.get(phone);
    if (!pending || pending.expiresAt <= Date.now() || pending.tries >= OTP_TRIES) {
      svc.pendingOtp.delete(phone);
      throw fail(401, 'این کد منقضی شده است.', { error_code: 'expired' });
    }
    if (pending.code !== otp) {
      pending.tries++;
      throw fail(401, 'کد واردشده درست نیست.', { error_code: 'wrong_code' });
    }
    svc.pendingOtp.delete(phone);
    const account = world.accountsByPhone.get(phone);
    if (!account) throw fail(401, 'حسابی با این شماره پیدا نشد.', { error_code: 'unknown_phone' });
    const user = world.find('user', account.userId);
    const { token: refresh, family } = tokens.issueRefresh(account.userId);
    const access = tokens.access(account.userId, { ttlSeconds: svc.opts.access_ttl_s, userIdClaim: svc.opts.user_id_claim, family });
    const v = viewsFor({ world, acct: world.account(account.userId), userId: account.userId, opts: svc.opts, signer: svc.signer });
    return { token: access, refresh_token: refresh, user: v.profile(user), has_liked_artists: world.account(account.userId).likes.artist.size > 0 };
  });

  app.post('/auth/refresh', { ...anonymous }, async (request) => {
    const rt = /** @type {any} */ (request.body)?.refresh_token;
    if (typeof rt !== 'string' || rt === '') throw fail(400, 'توکن نوسازی فرستاده نشد.');
    const mode = svc.opts.refresh_mode;
    const entry = tokens.useRefresh(rt, mode === 'rotate');
    if (!entry) throw fail(401, 'نشست شما به پایان رسیده است.', { error_code: 'invalid_refresh_token' });
    const access = tokens.access(entry.userId, { ttlSeconds: svc.opts.access_ttl_s, userIdClaim: svc.opts.user_id_claim, family: entry.family });
    if (mode === 'no-token') return { message: 'ok' };
    if (mode === 'keep') return { token: access };
    return { token: access, refresh_token: tokens.issueRefresh(entry.userId, entry.family).token };
  });

  app.post('/logout', async (request) => {
    const { c } = ctx(request);
    tokens.revoke(c.family, c.jti);
    recorder.record('logout', { user_id: c.userId });
    return { message: 'خارج شدید.' };
  });

  // --- account and device ---------------------------------------------------------------------
  app.get('/user', async (request) => {
    const { c, v } = ctx(request);
    return { user: v.profile(c.user), has_liked_artists: c.acct.likes.artist.size > 0 };
  });

  app.post('/user/device/update', { schema: body({ os_type: { type: 'string' }, fcm_token: { type: 'null' } }) }, async (request) => {
    const { c } = ctx(request);
    recorder.record('device-update', { user_id: c.userId, body: request.body ?? null });
    return { message: 'ok' };
  });

  app.post('/auth/claim-device', { schema: body({ device_id: { type: 'string', minLength: 1 } }, ['device_id']) }, async (request) => {
    const { c } = ctx(request);
    recorder.record('device-claim', { user_id: c.userId, body: request.body });
    return { message: 'ok' };
  });

  app.post('/user/device/delete', { schema: body({ device_id: { type: 'string', minLength: 1 }, refresh_token: { type: 'string' } }, ['device_id']) }, async (request) => {
    const { c } = ctx(request);
    const rt = /** @type {any} */ (request.body).refresh_token;
    if (typeof rt === 'string') tokens.refresh.delete(rt);
    recorder.record('device-delete', { user_id: c.userId, body: request.body });
    return { message: 'ok' };
  });

  app.post('/user/update', async (request) => {
    const { c } = ctx(request);
    const form = await readForm(request);
    /** @type {any} */ (request).recordedBody = form.record;
    /** @type {Record<string, string[]>} */
    const errors = {};
    const username = form.fields.username?.trim();
    if (username !== undefined) {
      if (!/^[a-z0-9_.]{3,30}$/.test(username)) errors.username = ['نام کاربری باید ۳ تا ۳۰ نویسه از حروف کوچک انگلیسی، رقم، نقطه یا زیرخط باشد.'];
      else if (world.users.some((/** @type {any} */ u) => u.username === username && u.id !== c.userId)) errors.username = ['این نام کاربری قبلاً گرفته شده است.'];
    }
    const priv = form.fields.is_private;
    if (priv !== undefined && priv !== 'true' && priv !== 'false') errors.is_private = ['مقدار این مورد معتبر نیست.'];
    const image = form.file ? checkImage(form.file) : null;
    if (image && 'error' in image) errors.image = [image.error];
    if (Object.keys(errors).length) throw invalid(errors);
    if (username !== undefined) c.user.username = username;
    if (priv !== undefined) c.user.is_private = priv === 'true';
    if (image && !('error' in image)) c.user.image = saveUpload(image);
    return { message: 'پروفایل به‌روز شد.' };
  });

  app.post('/user/theme/update', { schema: body({ theme: { type: 'string', enum: ['dark', 'light'] } }, ['theme']) }, async (request) => {
    ctx(request).c.user.theme = /** @type {any} */ (request.body).theme;
    return { message: 'ok' };
  });

  app.post('/pair/verify', { schema: body({ user_code: { type: 'string', pattern: '^[A-Z0-9]{5}$' } }, ['user_code']) }, async (request) => {
    const { c } = ctx(request);
    const code = /** @type {any} */ (request.body).user_code;
    const ok = svc.opts.pair_codes.includes(code);
    recorder.record('pair', { user_id: c.userId, user_code: code, accepted: ok });
    if (!ok) throw fail(404, 'این کد معتبر نیست یا منقضی شده است.');
    return { message: 'تلویزیون به حساب شما وصل شد.' };
  });

  app.post('/artists/like', { schema: body({ ids: idList }, ['ids']) }, async (request) => {
    const { c } = ctx(request);
    const ids = /** @type {any} */ (request.body).ids.map(String);
    if (ids.some((/** @type {string} */ id) => !world.find('artist', id))) throw invalid({ ids: ['هنرمند انتخاب‌شده پیدا نشد.'] });
    for (const id of ids) if (!c.acct.likes.artist.has(id)) c.acct.likes.artist.set(id, new Date().toISOString());
    return { message: 'ok' };
  });

  app.get('/artists', { schema: q(pageQuery) }, async (request) => {
    const { v } = ctx(request);
    return paged(request, world.artists, v.artist);
  });

  // --- notifications ----------------------------------------------------------------------------
  /** Notices of the enabled categories, newest first. @param {any} acct */
  const notices = (acct) => {
    const on = new Set(acct.prefs.categories.filter((/** @type {any} */ k) => k.enabled).map((/** @type {any} */ k) => k.key));
    return acct.notices.filter((/** @type {any} */ n) => on.has(n.category));
  };
  const unread = (/** @type {any} */ acct) => notices(acct).filter((n) => !n.read).length;
  const noticeView = (/** @type {any} */ n) => {
    const { category, ...rest } = n;
    return { ...rest, image: staticUrl(rest.image) };
  };

  app.get('/notifications', { schema: q({ ...pageQuery, filter: { type: 'string', enum: ['all', 'unread', 'read'], default: 'all' } }) }, async (request) => {
    const { c } = ctx(request);
    const f = /** @type {any} */ (request.query).filter;
    const list = notices(c.acct).filter((n) => (f === 'all' ? true : f === 'unread' ? !n.read : n.read));
    return { ...paged(request, list, noticeView), unread_count: unread(c.acct) };
  });

  app.get('/notifications/unread-count', async (request) => ({ unread_count: unread(ctx(request).c.acct) }));

  app.post('/notifications/read', { schema: body({ ids: { ...idList, maxItems: 100 } }, ['ids']) }, async (request) => {
    const { c } = ctx(request);
    const ids = new Set(/** @type {any} */ (request.body).ids.map(String));
    for (const n of c.acct.notices) if (ids.has(String(n.id))) n.read = true;
    return { unread_count: unread(c.acct) };
  });

  const prefsView = (/** @type {any} */ acct) => structuredClone(acct.prefs);
  app.get('/notifications/preferences', async (request) => one(prefsView(ctx(request).c.acct)));

  const hhmm = { type: 'string', pattern: '^([01][0-9]|2[0-3]):[0-5][0-9]$' };
  app.post('/notifications/preferences/update', { schema: body({
    master_enabled: { type: 'boolean' },
    quiet_hours: { type: 'object', properties: { enabled: { type: 'boolean' }, from: hhmm, to: hhmm, timezone: { type: 'string', minLength: 1 } }, required: ['enabled', 'from', 'to', 'timezone'] },
    ...Object.fromEntries(NOTICE_CATEGORIES.map((k) => [k.key, { type: 'boolean' }])),
  }, [], { additionalProperties: false, minProperties: 1 }) }, async (request) => {
    const { c } = ctx(request);
    const b = /** @type {any} */ (request.body);
    const prefs = c.acct.prefs;
    if (b.quiet_hours) {
      if (b.quiet_hours.enabled && b.quiet_hours.from === b.quiet_hours.to) throw invalid({ quiet_hours: ['ساعت شروع و پایان نباید یکی باشد.'] });
      prefs.quiet_hours = { title: 'ساعت‌های سکوت', description: 'در این ساعت‌ها اعلانی فرستاده نمی‌شود', ...prefs.quiet_hours, ...b.quiet_hours };
    }
    if (b.master_enabled !== undefined) prefs.master.enabled = b.master_enabled;
    for (const k of prefs.categories) if (typeof b[k.key] === 'boolean') k.enabled = b[k.key];
    return { data: prefsView(c.acct) };
  });

  // Release notes are public: the forced-update screen may ask before anyone signed in.
  app.get('/latest-version', anonymous, async () => {
    const offered = svc.opts.update_version;
    const notes = [
      { version: '1.0.0', notes: ['نخستین نسخه برای ویندوز'] },
      { version: '1.0.1', notes: ['رفع اشکال پخش در پس‌زمینه', '  '] },
      { version: '1.0.2', notes: ['پخش پایدارتر در اینترنت کند', 'نمایش متن آهنگ همگام', 'دانلود سریع‌تر پلی‌لیست‌ها', 'بهبود جستجو', 'رفع اشکال اعلان‌ها', 'بهبود صفحه هنرمند', 'کاهش مصرف حافظه'] },
      { version: '1.0.2', notes: ['تکرار نسخه‌ای که باید نادیده گرفته شود'] },
      { version: 'v2', notes: ['نسخه‌ای با شماره نامعتبر'] },
      { version: '1.1.0', notes: ['پخش موزیک‌ویدیو با کیفیت بالاتر'] },
    ];
    if (!notes.some((n) => n.version === offered)) notes.push({ version: offered, notes: [`تغییرات نسخه ${offered}`] });
    return { release_notes: notes };
  });

  // --- playback -------------------------------------------------------------------------------
  app.get('/tracks/:id', { schema: idParam }, async (request) => one(ctx(request).v.track(need('track', /** @type {any} */ (request.params).id))));

  app.post('/tracks/:id/add-to-history', { schema: idParam }, async (request) => {
    const { c } = ctx(request);
    const t = need('track', /** @type {any} */ (request.params).id);
    c.acct.history = [t.id, ...c.acct.history.filter((/** @type {number} */ x) => x !== t.id)].slice(0, 500);
    recorder.record('history', { user_id: c.userId, track_id: t.id });
    return { message: 'ok' };
  });

  app.get('/tracks/:id/similar', { schema: { ...idParam, ...q(pageQuery) } }, async (request) => {
    const { v } = ctx(request);
    const t = need('track', /** @type {any} */ (request.params).id);
    const same = world.tracks.filter((/** @type {any} */ x) => x.nationality === t.nationality && x.id !== t.id);
    const at = same.findIndex((/** @type {any} */ x) => x.id > t.id);
    const rotated = [...same.slice(at), ...same.slice(0, at)].slice(0, 200);
    return paged(request, rotated, v.track);
  });

  app.get('/tracks/:id/video', { schema: idParam }, async (request) => {
    const t = need('track', /** @type {any} */ (request.params).id);
    if (!t.has_video) throw fail(404, 'این آهنگ موزیک‌ویدیو ندارد.');
    return { hls_link: `https://cdn1.vidnama-cdn.test/hls/${t.id}/master.m3u8` };
  });

  app.get('/tracks/:id/playlists-ids', { schema: idParam }, async (request) => {
    const { c } = ctx(request);
    const t = need('track', /** @type {any} */ (request.params).id);
    return world.playlists.filter((/** @type {any} */ p) => p.owner_id === c.userId && p.track_ids.includes(t.id)).map((/** @type {any} */ p) => p.id);
  });

  app.get('/shorts/:id', { schema: idParam }, async (request) => one(ctx(request).v.short(need('short', /** @type {any} */ (request.params).id))));

  // --- reactions --------------------------------------------------------------------------------
  const plural = { tracks: 'track', albums: 'album', playlists: 'playlist', artists: 'artist', shorts: 'short' };
  for (const [path, type] of Object.entries(plural)) {
    for (const action of ['like', 'unlike', 'dislike', 'undislike']) {
      app.post(`/${path}/:id/${action}`, { schema: idParam }, async (request) => {
        const { c } = ctx(request);
        const r = need(type, /** @type {any} */ (request.params).id);
        if (type === 'playlist' && r.is_private && r.owner_id !== c.userId) throw fail(404);
        const id = String(r.id);
        const likes = c.acct.likes[type];
        const dislikes = c.acct.dislikes[type];
        // 400 says "already so"; the client counts it as success.
        const already = () => fail(400, 'این کار قبلاً انجام شده است.');
        switch (action) {
          case 'like': if (likes.has(id)) throw already(); likes.set(id, new Date().toISOString()); dislikes.delete(id); break;
          case 'unlike': if (!likes.has(id)) throw already(); likes.delete(id); break;
          case 'dislike': if (dislikes.has(id) && !likes.has(id)) throw already(); dislikes.add(id); likes.delete(id); break;
          default: if (!dislikes.has(id)) throw already(); dislikes.delete(id); break;
        }
        return { message: 'ok' };
      });
    }
  }
  for (const [path, type] of Object.entries({ ...plural, users: 'user' })) {
    app.post(`/${path}/:id/report`, { schema: { ...idParam, ...body({ issue_type: { type: 'integer' }, description: { type: 'string', maxLength: 1000 } }, ['issue_type']) } }, async (request) => {
      need(type, /** @type {any} */ (request.params).id);
      const b = /** @type {any} */ (request.body);
      if (b.issue_type === -1 && !(b.description ?? '').trim()) throw invalid({ description: ['لطفاً توضیح دهید.'] });
      return { message: 'گزارش شما ثبت شد.' };
    });
  }

  app.post('/user/request-artist', { schema: body({ name_fa: { type: 'string', maxLength: 200 }, name_en: { type: 'string', maxLength: 200 }, spotify_url: { type: 'string', maxLength: 500 } }) }, async (request) => {
    const b = /** @type {any} */ (request.body ?? {});
    /** @type {Record<string, string[]>} */
    const errors = {};
    if (!(b.name_fa ?? '').trim() && !(b.name_en ?? '').trim()) {
      errors.name_fa = ['دست‌کم یکی از دو نام را وارد کنید.'];
      errors.name_en = ['دست‌کم یکی از دو نام را وارد کنید.'];
    }
    if ((b.spotify_url ?? '').trim() && !/^https:\/\/\S+$/.test(b.spotify_url.trim())) errors.spotify_url = ['لینک واردشده درست نیست.'];
    if (Object.keys(errors).length) throw invalid(errors);
    return { message: 'درخواست شما ثبت شد.' };
  });

  // --- home, categories, discovery ----------------------------------------------------------------
  const homeKinds = {
    // A bare list of slides; one has no target.
    slider: (/** @type {any} */ request) => world.slides.map((/** @type {any} */ s) => {
      const { v } = ctx(request);
      const target = s.target ? world.find(s.target[0], s.target[1]) : null;
      return { id: s.id, image: staticUrl(s.image), ...(target ? { item: v.any(target) } : {}) };
    }),
    'recommended-tracks': (/** @type {any} */ request) => paged(request, world.tracks.filter((/** @type {any} */ t) => t.id % 3 === 0).slice(0, 100), ctx(request).v.track),
    'featured-tracks': (/** @type {any} */ request) => world.tracks.filter((/** @type {any} */ t) => t.id % 29 === 0).slice(0, 6).map(ctx(request).v.track),
    'curated-playlists': (/** @type {any} */ request) => paged(request, world.playlists.filter((/** @type {any} */ p) => p.is_curated), ctx(request).v.playlist, 10),
    'trending-tracks': (/** @type {any} */ request) => paged(request, [...world.tracks].sort((a, b) => b.plays_count - a.plays_count).slice(0, 100), ctx(request).v.track),
    // One record, not a list.
    'featured-track': (/** @type {any} */ request) => ctx(request).v.track(need('track', 10)),
    'recommended-playlists': (/** @type {any} */ request) => world.playlists.filter((/** @type {any} */ p) => !p.is_curated && !p.is_private && p.owner_id !== request.caller.userId).slice(0, 12).map(ctx(request).v.playlist),
    'featured-shorts': (/** @type {any} */ request) => world.shorts.slice(0, 8).map(ctx(request).v.short),
    'recommended-shorts': (/** @type {any} */ request) => paged(request, world.shorts, ctx(request).v.short),
    'recommended-artists': (/** @type {any} */ request) => paged(request, world.artists.filter((/** @type {any} */ a) => a.id % 2 === 0), ctx(request).v.artist),
  };
  app.get('/home/:kind', { schema: { params: { type: 'object', properties: { kind: { type: 'string' } } }, ...q(pageQuery) } }, async (request) => {
    const make = /** @type {any} */ (homeKinds)[/** @type {any} */ (request.params).kind];
    if (!make) throw fail(404);
    return make(request);
  });

  app.get('/categories', async () => world.categories.map((/** @type {any} */ c) => ({ id: c.id, title: c.title, image: staticUrl(c.image) })));

  app.get('/categories/:id/playlists', { schema: { ...idParam, ...q(pageQuery) } }, async (request) => {
    const cat = need('category', /** @type {any} */ (request.params).id);
    return paged(request, cat.playlist_ids.map((/** @type {string} */ id) => world.find('playlist', id)).filter(Boolean), ctx(request).v.playlist);
  });

  const nationality = { type: 'string', enum: ['iranian', 'foreign'] };
  app.get('/discovery/:hub', { schema: { params: { type: 'object', properties: { hub: { type: 'string' } } },
    ...q({ ...pageQuery, entity: { type: 'string', enum: ['track', 'artist'] }, nationality }, ['entity', 'nationality']) } }, async (request) => {
    const { v } = ctx(request);
    const hub = /** @type {any} */ (request.params).hub;
    const { entity, nationality: nat } = /** @type {any} */ (request.query);
    if (hub !== 'trends' && hub !== 'newest') throw fail(404);
    if (entity === 'artist') {
      const list = world.artists.filter((/** @type {any} */ a) => a.nationality === nat);
      const sorted = hub === 'trends' ? [...list].sort((a, b) => b.followers_count - a.followers_count) : [...list].reverse();
      return paged(request, sorted, v.artist);
    }
    const list = world.tracks.filter((/** @type {any} */ t) => t.nationality === nat);
    const sorted = hub === 'trends' ? [...list].sort((a, b) => b.plays_count - a.plays_count)
      : [...list].sort((a, b) => String(b.released_at ?? '').localeCompare(String(a.released_at ?? '')));
    return paged(request, sorted.slice(0, 400), v.track);
  });

  app.get('/discovery/remixes', { schema: q({ ...pageQuery, creator: { type: 'string', enum: ['tarnel', 'dj'] } }, ['creator']) }, async (request) => {
    const creator = /** @type {any} */ (request.query).creator;
    return paged(request, world.tracks.filter((/** @type {any} */ t) => t.remix === creator), ctx(request).v.track);
  });

  app.get('/discovery/user-playlists', { schema: q({ ...pageQuery, sort: { type: 'string', enum: ['track_count', 'save_count'], default: 'track_count' } }) }, async (request) => {
    const sort = /** @type {any} */ (request.query).sort;
    const list = world.playlists.filter((/** @type {any} */ p) => !p.is_curated && !p.is_private);
    list.sort((a, b) => (sort === 'save_count' ? b.likes_count - a.likes_count : b.track_ids.length - a.track_ids.length));
    return paged(request, list, ctx(request).v.playlist);
  });

  // --- search -----------------------------------------------------------------------------------
  /** @param {string} text */
  const matcher = (text) => {
    const needle = text.trim().toLocaleLowerCase();
    return (/** @type {any} */ r) => needle !== '' && [r.title, r.name, r.username, ...(r.artists ?? []).map((/** @type {any} */ a) => a.name)]
      .some((s) => typeof s === 'string' && s.toLocaleLowerCase().includes(needle));
  };
  const publicPlaylist = (/** @type {any} */ c) => (/** @type {any} */ p) => !p.is_private || p.owner_id === c.userId;
  const qText = q({ q: { type: 'string', maxLength: 200, default: '' } });

  app.get('/search', { schema: qText }, async (request) => {
    const { c, v } = ctx(request);
    const m = matcher(/** @type {any} */ (request.query).q);
    return [
      ...world.artists.filter(m).slice(0, 5).map(v.artist),
      ...world.albums.filter(m).slice(0, 5).map(v.album),
      ...world.playlists.filter(publicPlaylist(c)).filter(m).slice(0, 5).map(v.playlist),
      ...world.tracks.filter(m).slice(0, 10).map(v.track),
      ...world.users.filter(m).slice(0, 3).map(v.user),
    ];
  });

  app.get('/search/my-playlists', { schema: qText }, async (request) => {
    const { c, v } = ctx(request);
    const text = /** @type {any} */ (request.query).q;
    const m = matcher(text);
    return world.playlists.filter((/** @type {any} */ p) => p.owner_id === c.userId && (!text.trim() || m(p))).map(v.playlist);
  });

  app.get('/search/:kind', { schema: { params: { type: 'object', properties: { kind: { type: 'string', enum: ['artists', 'albums', 'playlists', 'tracks'] } } }, ...qText } }, async (request) => {
    const { c, v } = ctx(request);
    const m = matcher(/** @type {any} */ (request.query).q);
    switch (/** @type {any} */ (request.params).kind) {
      case 'artists': return world.artists.filter(m).slice(0, 30).map(v.artist);
      case 'albums': return world.albums.filter(m).slice(0, 30).map(v.album);
      case 'playlists': return world.playlists.filter(publicPlaylist(c)).filter(m).slice(0, 30).map(v.playlist);
      default: return world.tracks.filter(m).slice(0, 30).map(v.track);
    }
  });

  // --- artists, albums ----------------------------------------------------------------------------
  const artistTracks = (/** @type {any} */ a) => world.tracks.filter((/** @type {any} */ t) => t.artists.some((/** @type {any} */ x) => x.id === a.id));
  app.get('/artists/:id', { schema: idParam }, async (request) => one(ctx(request).v.artist(need('artist', /** @type {any} */ (request.params).id))));
  app.get('/artists/:id/tracks', { schema: { ...idParam, ...q(pageQuery) } }, async (request) => {
    const a = need('artist', /** @type {any} */ (request.params).id);
    return paged(request, artistTracks(a).sort((x, y) => y.plays_count - x.plays_count), ctx(request).v.track);
  });
  app.get('/artists/:id/recent-tracks', { schema: idParam }, async (request) => {
    const a = need('artist', /** @type {any} */ (request.params).id);
    return artistTracks(a).sort((x, y) => String(y.released_at ?? '').localeCompare(String(x.released_at ?? ''))).slice(0, 10).map(ctx(request).v.track);
  });
  app.get('/artists/:id/albums', { schema: { ...idParam, ...q(pageQuery) } }, async (request) => {
    const a = need('artist', /** @type {any} */ (request.params).id);
    return paged(request, world.albums.filter((/** @type {any} */ al) => al.artists.some((/** @type {any} */ x) => x.id === a.id)), ctx(request).v.album);
  });
  app.get('/artists/:id/shorts', { schema: { ...idParam, ...q(pageQuery) } }, async (request) => {
    const a = need('artist', /** @type {any} */ (request.params).id);
    return paged(request, world.shorts.filter((/** @type {any} */ s) => s.artist?.id === a.id), ctx(request).v.short);
  });
  app.get('/artists/:id/similar', { schema: { ...idParam, ...q(pageQuery) } }, async (request) => {
    const a = need('artist', /** @type {any} */ (request.params).id);
    return paged(request, world.artists.filter((/** @type {any} */ x) => x.nationality === a.nationality && x.id !== a.id), ctx(request).v.artist);
  });
  app.get('/albums/:id', { schema: idParam }, async (request) => one(ctx(request).v.album(need('album', /** @type {any} */ (request.params).id))));
  app.get('/albums/:id/tracks', { schema: idParam }, async (request) => tracksOf(need('album', /** @type {any} */ (request.params).id).track_ids).map(ctx(request).v.track));

  // --- playlists --------------------------------------------------------------------------------
  app.get('/playlists', { schema: q(pageQuery) }, async (request) => {
    const { c, v } = ctx(request);
    return paged(request, world.playlists.filter((/** @type {any} */ p) => p.owner_id === c.userId).reverse(), v.playlist);
  });
  app.get('/playlists/:id', { schema: idParam }, async (request) => {
    const { c, v } = ctx(request);
    return one(v.playlist(visiblePlaylist(c, /** @type {any} */ (request.params).id)));
  });
  app.get('/playlists/:id/tracks', { schema: { ...idParam, ...q(pageQuery) } }, async (request) => {
    const { c, v } = ctx(request);
    return paged(request, tracksOf(visiblePlaylist(c, /** @type {any} */ (request.params).id).track_ids), v.track, TRACK_PAGE);
  });
  app.get('/playlists/:id/tracks-ids', { schema: idParam }, async (request) => visiblePlaylist(ctx(request).c, /** @type {any} */ (request.params).id).track_ids);
  app.get('/playlists/:id/recommended-tracks', { schema: idParam }, async (request) => {
    const { c, v } = ctx(request);
    const p = visiblePlaylist(c, /** @type {any} */ (request.params).id);
    const held = new Set(p.track_ids);
    const start = (p.track_ids.length * 31) % world.tracks.length;
    return { data: [...world.tracks.slice(start), ...world.tracks.slice(0, start)].filter((t) => !held.has(t.id)).slice(0, 20).map(v.track) };
  });
  app.post('/playlists/create', { schema: body({ title: { type: 'string', maxLength: 100 } }, ['title']) }, async (request) => {
    const { c, v } = ctx(request);
    const title = /** @type {any} */ (request.body).title.trim();
    if (!title) throw invalid({ title: ['نام پلی‌لیست نباید خالی باشد.'] });
    return one(v.playlist(world.addPlaylist({ title, slug: title.toLowerCase().replace(/\s+/g, '-'), owner_id: c.userId })));
  });
  app.post('/playlists/:id/update', { schema: idParam }, async (request) => {
    const { c } = ctx(request);
    const p = ownPlaylist(c, /** @type {any} */ (request.params).id);
    const form = await readForm(request);
    /** @type {any} */ (request).recordedBody = form.record;
    /** @type {Record<string, string[]>} */
    const errors = {};
    const title = form.fields.title?.trim();
    if (title !== undefined && !title) errors.title = ['نام پلی‌لیست نباید خالی باشد.'];
    if (title && title.length > 100) errors.title = ['حداکثر ۱۰۰ نویسه مجاز است.'];
    const description = form.fields.description;
    if (description !== undefined && description.length > 300) errors.description = ['حداکثر ۳۰۰ نویسه مجاز است.'];
    const image = form.file ? checkImage(form.file) : null;
    if (image && 'error' in image) errors.image = [image.error];
    if (Object.keys(errors).length) throw invalid(errors);
    if (title) p.title = title;
    if (description !== undefined) p.description = description.trim() || null;
    if (image && !('error' in image)) p.image = saveUpload(image);
    return { message: 'ok' };
  });
  app.delete('/playlists/:id/delete', { schema: idParam }, async (request) => {
    const { c } = ctx(request);
    const p = ownPlaylist(c, /** @type {any} */ (request.params).id);
    world.removePlaylist(p.id);
    return { message: 'ok' };
  });
  for (const vis of ['private', 'public']) {
    app.post(`/playlists/:id/${vis}`, { schema: idParam }, async (request) => {
      ownPlaylist(ctx(request).c, /** @type {any} */ (request.params).id).is_private = vis === 'private';
      return { message: 'ok' };
    });
  }
  app.post('/playlists/:id/add-to-library', { schema: idParam }, async (request, reply) => {
    const { c, v } = ctx(request);
    const p = visiblePlaylist(c, /** @type {any} */ (request.params).id);
    if (p.owner_id === c.userId) throw fail(422, 'این پلی‌لیست در کتابخانه شماست.');
    const shape = svc.opts.add_to_library === 'auto' ? (p.is_curated ? 'wrapped' : 'ok') : svc.opts.add_to_library;
    if (!c.acct.likes.playlist.has(p.id)) c.acct.likes.playlist.set(p.id, new Date().toISOString());
    const copy = () => v.playlist(world.addPlaylist({ title: p.title, slug: p.slug, description: p.description, image: p.image, image_color: p.image_color, owner_id: c.userId, track_ids: [...p.track_ids] }));
    switch (shape) {
      case 'copy': return copy();
      case 'wrapped': return { data: copy() };
      case 'same-id': return { data: { id: p.id, title: p.title } };
      case 'ok': return reply.type('text/plain; charset=utf-8').send('OK');
      case 'empty': return reply.code(200).send('');
      default: return { result: [1, 2, 3] };
    }
  });
  const trackIdsIn = (/** @type {any[]} */ ids, /** @type {string} */ field) => {
    const found = ids.map((id) => world.find('track', id));
    if (found.some((t) => !t)) throw invalid({ [field]: ['آهنگ انتخاب‌شده پیدا نشد.'] });
    return found.map((t) => t.id);
  };
  for (const [path, add] of [['add-track', true], ['remove-track', false]]) {
    app.post(`/playlists/:id/${path}`, { schema: { ...idParam, ...body({ id: { type: ['integer', 'string'] } }, ['id']) } }, async (request) => {
      const p = ownPlaylist(ctx(request).c, /** @type {any} */ (request.params).id);
      const [id] = trackIdsIn([/** @type {any} */ (request.body).id], 'id');
      if (add && p.track_ids.includes(id)) throw fail(400, 'این آهنگ در پلی‌لیست هست.');
      if (!add && !p.track_ids.includes(id)) throw fail(400, 'این آهنگ در پلی‌لیست نیست.');
      p.track_ids = add ? [...p.track_ids, id] : p.track_ids.filter((/** @type {number} */ x) => x !== id);
      return { message: 'ok' };
    });
  }
  for (const [path, add] of [['add-tracks', true], ['remove-tracks', false]]) {
    app.post(`/playlists/:id/${path}`, { schema: { ...idParam, ...body({ track_ids: { ...idList, maxItems: 500 } }, ['track_ids']) } }, async (request) => {
      const p = ownPlaylist(ctx(request).c, /** @type {any} */ (request.params).id);
      const ids = new Set(trackIdsIn(/** @type {any} */ (request.body).track_ids, 'track_ids'));
      p.track_ids = add ? [...p.track_ids, ...[...ids].filter((id) => !p.track_ids.includes(id))] : p.track_ids.filter((/** @type {number} */ x) => !ids.has(x));
      return { message: 'ok' };
    });
  }

  // --- users ------------------------------------------------------------------------------------
  app.get('/users/:id', { schema: idParam }, async (request) => one(ctx(request).v.user(need('user', /** @type {any} */ (request.params).id))));
  app.get('/users/:id/playlists', { schema: { ...idParam, ...q(pageQuery) } }, async (request) => {
    const { c, v } = ctx(request);
    const u = need('user', /** @type {any} */ (request.params).id);
    if (u.is_private && u.id !== c.userId) throw fail(403, 'این پروفایل خصوصی است.');
    return paged(request, world.playlists.filter((/** @type {any} */ p) => p.owner_id === u.id && (!p.is_private || u.id === c.userId)), v.playlist);
  });
  for (const [path, on] of [['follow', true], ['unfollow', false]]) {
    app.post(`/users/:id/${path}`, { schema: idParam }, async (request) => {
      const { c } = ctx(request);
      const u = need('user', /** @type {any} */ (request.params).id);
      if (u.id === c.userId) throw invalid({ id: ['نمی‌توانید خودتان را دنبال کنید.'] });
      const key = String(u.id);
      if (on === c.acct.follows.has(key)) throw fail(400, 'این کار قبلاً انجام شده است.');
      if (on) c.acct.follows.set(key, new Date().toISOString());
      else c.acct.follows.delete(key);
      return { message: 'ok' };
    });
  }

  // --- library and history --------------------------------------------------------------------------
  /** The caller's library items of one kind, each with the time it joined the library. */
  const libraryItems = (/** @type {any} */ c, /** @type {string} */ kind) => {
    /** @type {[any, string][]} */
    const out = [];
    const add = (/** @type {string} */ type, /** @type {Map<string,string>} */ map) => {
      for (const [id, at] of map) {
        const r = world.find(type, id);
        if (r && !(type === 'playlist' && r.is_private && r.owner_id !== c.userId)) out.push([r, at]);
      }
    };
    if (kind === 'artists' || kind === 'all') add('artist', c.acct.likes.artist);
    if (kind === 'albums' || kind === 'all') add('album', c.acct.likes.album);
    if (kind === 'playlists' || kind === 'all') {
      add('playlist', c.acct.likes.playlist);
      for (const p of world.playlists) if (p.owner_id === c.userId) out.push([p, p.created_at]);
    }
    if (kind === 'users' || kind === 'all') add('user', c.acct.follows);
    if (kind === 'tracks') add('track', c.acct.likes.track);
    return out;
  };
  const sortBy = { sort_by: { type: 'string', enum: ['liked_at_desc', 'liked_at_asc'], default: 'liked_at_desc' } };
  /** @param {any} request @param {string} kind */
  const library = (request, kind) => {
    const { c, v } = ctx(request);
    const items = libraryItems(c, kind).sort((a, b) => b[1].localeCompare(a[1]));
    if (/** @type {any} */ (request.query).sort_by === 'liked_at_asc') items.reverse();
    return paged(request, items.map(([r]) => r), v.any, kind === 'tracks' ? TRACK_PAGE : PAGE);
  };
  app.get('/library', { schema: q({ ...pageQuery, ...sortBy }) }, async (request) => library(request, 'all'));
  app.get('/library/search', { schema: qText }, async (request) => {
    const { c, v } = ctx(request);
    const m = matcher(/** @type {any} */ (request.query).q);
    const pick = (/** @type {string} */ kind) => libraryItems(c, kind).map(([r]) => r).filter(m).slice(0, 20).map(v.any);
    return { artists: pick('artists'), albums: pick('albums'), playlists: pick('playlists'), tracks: pick('tracks') };
  });
  app.get('/library/:kind', { schema: { params: { type: 'object', properties: { kind: { type: 'string', enum: ['artists', 'albums', 'playlists', 'users', 'tracks'] } } }, ...q({ ...pageQuery, ...sortBy }) } },
    async (request) => library(request, /** @type {any} */ (request.params).kind));

  app.get('/user/history', { schema: q(pageQuery) }, async (request) => {
    const { c, v } = ctx(request);
    return paged(request, tracksOf(c.acct.history), v.track);
  });

  // Anything else under the API answers as the service does for an unknown address.
  app.setNotFoundHandler((request, reply) => {
    reply.code(404).send({ message: messageFor(404) });
  });

  /** The fields and the one file of a multipart form. @param {any} request */
  async function readForm(request) {
    if (!request.isMultipart()) throw invalid({ request: ['فرم باید چندبخشی باشد.'] });
    /** @type {Record<string, string>} */
    const fields = {};
    /** @type {{filename: string, mimetype: string, data: Buffer}|null} */
    let file = null;
    for await (const part of request.parts({ limits: { fileSize: 5 * 1024 * 1024, files: 1, fields: 20 } })) {
      if (part.type === 'file') file = { filename: part.filename, mimetype: part.mimetype, data: await part.toBuffer() };
      else fields[part.fieldname] = String(part.value);
    }
    const record = { ...fields, ...(file ? { image: { filename: file.filename, mimetype: file.mimetype, bytes: file.data.length } } : {}) };
    return { fields, file, record };
  }

  /**
   * @param {{filename: string, mimetype: string, data: Buffer}} file
   * @returns {{error: string} | {type: string, data: Buffer}}
   */
  function checkImage(file) {
    const d = file.data;
    const type = d.subarray(0, 3).equals(Buffer.from([0xff, 0xd8, 0xff])) ? 'jpg'
      : d.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) ? 'png'
        : d.subarray(0, 4).toString('latin1') === 'RIFF' && d.subarray(8, 12).toString('latin1') === 'WEBP' ? 'webp' : null;
    if (!type) return { error: 'تصویر باید JPEG، PNG یا WebP باشد.' };
    if (d.length > 2 * 1024 * 1024) return { error: 'حجم تصویر نباید بیش از ۲ مگابایت باشد.' };
    return { type, data: d };
  }

  /** @param {{type: string, data: Buffer}} image */
  function saveUpload(image) {
    const name = `u${world.nextUpload++}.${image.type}`;
    world.uploads.set(name, image);
    return `/uploads/${name}`;
  }
}

