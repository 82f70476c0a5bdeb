// Routes of every host but the API: site pages, statistics, the update manifest and package,
// covers, track audio, HLS and short videos, and the analytics collector.

import send from '@fastify/send';
import { join, extname } from 'node:path';
import { messageFor } from './faults.mjs';
import { apiRoutes, HttpError, validationBody } from './api.mjs';
import { UPDATE_VARIANTS } from './update.mjs';

const TYPES = {
  '.mp3': 'audio/mpeg', '.jpg': 'image/jpeg', '.png': 'image/png', '.webp': 'image/webp',
  '.m3u8': 'application/vnd.apple.mpegurl', '.mp4': 'video/mp4', '.m4s': 'video/iso.segment',
  '.gz': 'application/gzip', '.zip': 'application/zip', '.exe': 'application/octet-stream',
};

/**
 * Answers a file with byte ranges (206, 416), conditional requests and HEAD.
 * @param {import('fastify').FastifyRequest} request
 * @param {import('fastify').FastifyReply} reply
 * @param {string} root @param {string} rel
 */
async function sendFile(request, reply, root, rel) {
  const { statusCode, headers, stream } = await send(request.raw, `/${rel}`, { root, contentType: false, cacheControl: false, dotfiles: 'deny' });
  const type = /** @type {Record<string,string>} */ (TYPES)[extname(rel)] ?? 'application/octet-stream';
  reply.code(statusCode).headers(headers);
  if (statusCode < 300) reply.header('content-type', type);
  return reply.send(stream);
}

/** Shared error answers: HttpError as it stands, schema failures as 422, the rest as 500. */
export function errorHandler(/** @type {(m: string) => void} */ log) {
  return (/** @type {any} */ err, /** @type {any} */ _request, /** @type {any} */ reply) => {
    if (err instanceof HttpError) return reply.code(err.status).send(err.body);
    if (err.validation) return reply.code(422).send(validationBody(err.validation));
    if (err.statusCode && err.statusCode < 500) return reply.code(err.statusCode).send({ message: messageFor(err.statusCode) });
    log(`error: ${err.stack ?? err}`);
    return reply.code(500).send({ message: messageFor(500) });
  };
}

/** A JSON parser that reads an empty body as no body (POSTs without one still say JSON). */
export function lenientJson(/** @type {import('fastify').FastifyInstance} */ app) {
  app.removeContentTypeParser('application/json');
  app.addContentTypeParser('application/json', { parseAs: 'string' }, (_req, text, done) => {
    if (text === '') return done(null, undefined);
    try {
      done(null, JSON.parse(/** @type {string} */ (text)));
    } catch {
      done(new HttpError(400, { message: 'بدنه درخواست JSON درستی نیست.' }));
    }
  });
}

/**
 * Lets pages of any origin read media (the player fetches audio for its media source, the video
 * player its playlists and segments). Installed before the fault hooks, so that scripted failures
 * stay readable by the page and preflights never use up a fault.
 */
export function openCors(/** @type {import('fastify').FastifyInstance} */ app) {
  app.addHook('onRequest', async (request, reply) => {
    reply.header('access-control-allow-origin', '*');
    reply.header('access-control-expose-headers', 'Content-Length, Content-Range, Accept-Ranges');
    if (request.method === 'OPTIONS') {
      reply.code(204).headers({
        'access-control-allow-methods': 'GET, HEAD, POST, OPTIONS',
        'access-control-allow-headers': String(request.headers['access-control-request-headers'] ?? 'Range'),
        'access-control-max-age': '600',
      }).send();
    }
  });
}

/** Statistics posts: checked the way the service checks them, and recorded either way. */
function statsRoute(/** @type {import('fastify').FastifyInstance} */ app, /** @type {any} */ svc, /** @type {string} */ host) {
  app.post('/external/visitpost/*', async (request, reply) => {
    const raw = request.url.split('?')[0] ?? '';
    const segs = raw.split('/');
    const at = segs.indexOf('uid');
    const uid = at >= 0 ? segs[at + 1] : undefined;
    const h = request.headers.authorization;
    const v = svc.tokens.verifyAccess(typeof h === 'string' ? h.replace(/^Bearer /, '') : undefined);
    const caller = 'error' in v ? null : v.userId;
    const b = /** @type {any} */ (request.body);
    let status = 200;
    if (/%2e|\/\/|\.\./i.test(raw)) status = 400;
    else if (caller === null) status = 401;
    else if (uid !== undefined && (uid === '0' || uid !== String(caller))) status = 403;
    else if (!b || !Number.isInteger(b.playback_position) || !Number.isInteger(b.playback_duration) ||
      typeof b.playback_source !== 'string' || !['normal', 'repeat-all', 'repeat-once'].includes(b.playback_mode) ||
      b.speed !== 1 || typeof b.completed !== 'boolean') status = 422;
    svc.recorder.record('stats', { host, path: raw, user_id: caller, body: b ?? null, status });
    if (status === 200) return { message: 'ok' };
    return reply.code(status).send({ message: messageFor(status) });
  });
}

const PAGES = {
  '/download': ['دریافت برنامه', 'نسخه ویندوز rizav uvaro را از این صفحه دریافت کنید.'],
  '/contact-us': ['تماس با ما', 'برای پشتیبانی با ما در تماس باشید.'],
  '/about-us': ['درباره ما', 'rizav uvaro سرویس پخش موسیقی است.'],
  '/rules': ['قوانین', 'قوانین و شرایط استفاده از سرویس.'],
};

/**
 * @param {import('fastify').FastifyInstance} app @param {any} svc
 */
export async function siteRoutes(app, svc) {
  await app.register(async (api) => {
    api.setErrorHandler(errorHandler(svc.log));
    await apiRoutes(api, svc);
  }, { prefix: '/api/v1' });

  statsRoute(app, svc, 'www.doderizirir.test');

  for (const [path, [title, text]] of Object.entries(PAGES)) {
    app.get(path, async (_request, reply) => reply.type('text/html; charset=utf-8').send(
      `<!doctype html><html lang="fa" dir="rtl"><head><meta charset="utf-8"><title>${title}</title></head><body><h1>${title}</h1><p>${text}</p></body></html>`));
  }

  app.get('/windows/latest.json', async () => svc.update.manifest(svc.opts.update_version, svc.opts.update_variant));

  app.get('/windows/packages/*', async (request, reply) => {
    const rest = decodeURIComponent(/** @type {any} */ (request.params)['*']);
    const tampered = rest.startsWith('t/');
    const u = await svc.update.get(svc.opts.update_version);
    if ((tampered ? rest.slice(2) : rest) !== u.name) return reply.code(404).send({ message: messageFor(404) });
    return reply.type('application/octet-stream').header('content-length', u.data.length).send(tampered ? u.tampered : u.data);
  });
}

/** @param {import('fastify').FastifyInstance} app @param {any} svc */
export async function staticRoutes(app, svc) {
  app.get('/covers/:name', async (request, reply) => {
    const m = /-(c\d\d\.(?:jpg|png|webp))$/.exec(/** @type {any} */ (request.params).name);
    if (!m) return reply.code(404).send({ message: messageFor(404) });
    return sendFile(request, reply, join(svc.dataDir, 'covers'), /** @type {string} */ (m[1]));
  });
  app.get('/uploads/:name', async (request, reply) => {
    const u = svc.world.uploads.get(/** @type {any} */ (request.params).name);
    if (!u) return reply.code(404).send({ message: messageFor(404) });
    return reply.type(/** @type {any} */ (TYPES)[`.${u.type}`]).send(u.data);
  });
}

/** @param {import('fastify').FastifyInstance} app @param {any} svc */
export async function mediaRoutes(app, svc) {
  app.get('/audio/:trackId/:file', async (request, reply) => {
    const { trackId, file } = /** @type {any} */ (request.params);
    const path = `/audio/${trackId}/${file}`;
    const t = svc.world.find('track', trackId);
    const state = svc.signer.check(path, /** @type {any} */ (request.query));
    if (!t || t.audio !== file || state === 'bad') return reply.code(403).send({ message: messageFor(403) });
    if (state === 'expired') {
      const status = svc.opts.expired_status;
      return reply.code(status).send({ message: status === 410 ? messageFor(410) : 'نشانی پخش منقضی شده است.' });
    }
    return sendFile(request, reply, join(svc.dataDir, 'audio'), file);
  });
}

/** @param {import('fastify').FastifyInstance} app @param {any} svc */
export async function videoCdnRoutes(app, svc) {
  const hasVideo = (/** @type {string} */ id) => svc.world.find('track', id)?.has_video;
  app.get('/hls/:id/master.m3u8', async (request, reply) => {
    if (!hasVideo(/** @type {any} */ (request.params).id)) return reply.code(404).send({ message: messageFor(404) });
    return sendFile(request, reply, join(svc.dataDir, 'hls'), 'master.m3u8');
  });
  app.get('/hls/:id/:rendition/:file', async (request, reply) => {
    const { id, rendition, file } = /** @type {any} */ (request.params);
    if (!hasVideo(id) || !/^v[0-3]$/.test(rendition) || !/^(index\.m3u8|init(_\d+)?\.mp4|seg\d+\.m4s)$/.test(file)) {
      return reply.code(404).send({ message: messageFor(404) });
    }
    return sendFile(request, reply, join(svc.dataDir, 'hls'), `${rendition}/${file}`);
  });
  app.get('/shorts/:id/:file', async (request, reply) => {
    const { id, file } = /** @type {any} */ (request.params);
    const s = svc.world.find('short', id);
    if (!s || s.video !== file) return reply.code(404).send({ message: messageFor(404) });
    return sendFile(request, reply, join(svc.dataDir, 'shorts'), file);
  });
}

/** @param {import('fastify').FastifyInstance} app @param {any} svc */
export async function videoWwwRoutes(app, svc) {
  statsRoute(app, svc, 'www.vidnama.test');
}

/** @param {import('fastify').FastifyInstance} app @param {any} svc */
export async function collectorRoutes(app, svc) {
  app.post('/mp/collect', async (request, reply) => {
    const { measurement_id: mid, api_secret: secret } = /** @type {any} */ (request.query);
    const valid = typeof mid === 'string' && /^G-[A-Z0-9]{10}$/.test(mid) && typeof secret === 'string' && secret.length > 0;
    svc.recorder.record('analytics', { measurement_id: mid ?? null, api_secret: secret ?? null, valid, body: request.body ?? null });
    // The collector answers 204 whatever it thinks of the batch.
    return reply.code(204).send();
  });
}

export { UPDATE_VARIANTS };
