// The control interface: plain http on its own loopback port, for tests and for a developer at
// the console. It scripts failures, switches answer variants and reads the recordings.
// README.md beside this folder documents every call.

import Fastify from 'fastify';
import { Recorder } from './faults.mjs';
import { UPDATE_VARIANTS } from './update.mjs';

export const DEFAULT_OPTIONS = Object.freeze({
  access_ttl_s: 300,
  user_id_claim: 'number',
  refresh_mode: 'rotate',
  media_ttl_s: 3600,
  expired_status: 403,
  stats_url: 'normal',
  wrap_records: false,
  add_to_library: 'auto',
  update_variant: 'signed',
  update_version: '1.0.2',
  pair_codes: ['TV123'],
});

const OPTIONS_SCHEMA = {
  type: 'object',
  additionalProperties: false,
  properties: {
    access_ttl_s: { type: 'integer', minimum: 1, maximum: 86_400 },
    user_id_claim: { enum: ['number', 'text', 'missing'] },
    refresh_mode: { enum: ['rotate', 'keep', 'no-token'] },
    media_ttl_s: { type: 'integer', minimum: 1, maximum: 604_800 },
    expired_status: { enum: [401, 403, 404, 410] },
    stats_url: { enum: ['normal', 'generic', 'playlist', 'no-uid', 'uid-0', 'other-uid', 'encoded-dot', 'double-slash', 'outside'] },
    wrap_records: { type: 'boolean' },
    add_to_library: { enum: ['auto', 'copy', 'wrapped', 'same-id', 'ok', 'empty', 'unknown'] },
    update_variant: { enum: UPDATE_VARIANTS },
    update_version: { type: 'string', pattern: '^[0-9]+(\\.[0-9]+){0,3}$' },
    pair_codes: { type: 'array', items: { type: 'string', pattern: '^[A-Z0-9]{5}$' } },
  },
};

/**
 * @param {any} svc
 * @returns {Promise<{port: number, close: () => Promise<void>}>}
 */
export async function startControl(svc) {
  // Unknown keys are errors here, not silently dropped: a test with a typo must fail loudly.
  const app = Fastify({ logger: false, ajv: { customOptions: { removeAdditional: false, coerceTypes: false } } });
  app.setErrorHandler((err, _request, reply) => {
    const e = /** @type {any} */ (err);
    reply.code(e.validation ? 400 : (e.statusCode ?? 400)).send({ error: e.message });
  });

  app.get('/state', async () => ({
    options: svc.opts, faults: svc.faults.rules, paging: svc.faults.paging,
    otp_fixed: svc.otp !== undefined, accounts: svc.world.catalogue.accounts,
  }));

  app.get('/options', async () => svc.opts);
  app.post('/options', { schema: { body: OPTIONS_SCHEMA } }, async (request) => {
    Object.assign(svc.opts, request.body);
    return svc.opts;
  });

  app.get('/faults', async () => svc.faults.rules);
  app.post('/faults', async (request, reply) => {
    try {
      return svc.faults.add(/** @type {any} */ (request.body) ?? {});
    } catch (e) {
      return reply.code(400).send({ error: /** @type {Error} */ (e).message });
    }
  });
  app.delete('/faults', async () => {
    svc.faults.rules = [];
    return { ok: true };
  });
  app.delete('/faults/:id', async (request, reply) => {
    const ok = svc.faults.remove(Number(/** @type {any} */ (request.params).id));
    return ok ? { ok } : reply.code(404).send({ error: 'no such fault' });
  });

  app.post('/paging', {
    schema: {
      body: {
        type: 'object', additionalProperties: false, required: ['path', 'mode'],
        properties: { path: { type: 'string', minLength: 1 }, mode: { enum: ['repeat', 'endless', 'empty'] }, pages: { type: 'array', items: { type: 'integer', minimum: 1 } } },
      },
    },
  }, async (request) => {
    const rule = /** @type {any} */ (request.body);
    svc.faults.paging = [...svc.faults.paging.filter((/** @type {any} */ p) => p.path !== rule.path), rule];
    return svc.faults.paging;
  });
  app.delete('/paging', async () => {
    svc.faults.paging = [];
    return { ok: true };
  });

  app.post('/media/expire', async () => {
    svc.signer.notBefore = Date.now() + 1;
    return { ok: true };
  });

  app.get('/recordings', async () => Object.fromEntries(svc.recorder.kinds));
  app.get('/recordings/:kind', async (request, reply) => {
    const list = svc.recorder.kinds.get(/** @type {any} */ (request.params).kind);
    return list ?? reply.code(404).send({ error: `kinds: ${Recorder.KINDS.join(', ')}` });
  });
  app.delete('/recordings', async () => {
    svc.recorder.clear();
    return { ok: true };
  });

  app.get('/requests', async (request) => {
    const { host, method, path } = /** @type {any} */ (request.query);
    return svc.recorder.requests.filter((/** @type {any} */ r) => (!host || r.host === host) &&
      (!method || r.method === String(method).toUpperCase()) && (!path || r.url.split('?')[0].startsWith(path)));
  });

  app.get('/otp', async (request, reply) => {
    const phone = /** @type {any} */ (request.query).phone;
    const p = svc.pendingOtp.get(phone);
    return p ? { phone, otp: p.code, expires_at: new Date(p.expiresAt).toISOString() } : reply.code(404).send({ error: 'no code pending for this number' });
  });

  app.post('/reset', async () => {
    svc.reset();
    return { ok: true };
  });

  await app.listen({ host: '127.0.0.1', port: 0 });
  const addr = /** @type {import('node:net').AddressInfo} */ (app.server.address());
  return { port: addr.port, close: () => app.close() };
}
