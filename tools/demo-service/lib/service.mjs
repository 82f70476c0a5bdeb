// Starts the whole demo service: one TLS listener per demo host (all on 127.0.0.1, free ports),
// the CONNECT proxy in front of them and the control interface.

import Fastify from 'fastify';
import multipart from '@fastify/multipart';
import { access, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { COLLECTOR, HOSTS, MEDIA, SITE, STATIC, VIDEO_CDN, VIDEO_WWW } from './hosts.mjs';
import { Faults, Recorder, installFaults, messageFor } from './faults.mjs';
import { TokenIssuer } from './tokens.mjs';
import { MediaSigner } from './views.mjs';
import { World } from './world.mjs';
import { updateStore } from './update.mjs';
import { startProxy } from './proxy.mjs';
import { DEFAULT_OPTIONS, startControl } from './control.mjs';
import { collectorRoutes, errorHandler, lenientJson, mediaRoutes, openCors, siteRoutes, staticRoutes, videoCdnRoutes, videoWwwRoutes } from './hosts-routes.mjs';

const ROUTES = {
  [SITE]: siteRoutes, [STATIC]: staticRoutes, [MEDIA]: mediaRoutes,
  [VIDEO_WWW]: videoWwwRoutes, [VIDEO_CDN]: videoCdnRoutes, [COLLECTOR]: collectorRoutes,
};

// Hosts whose answers pages read with fetch (media for the player, playlists and segments).
const CORS_HOSTS = new Set([STATIC, MEDIA, VIDEO_CDN]);

// What set-up must have made before the service can start.
const REQUIRED = ['ca.pem', 'leaf.pem', 'leaf.key', 'updater.key', 'other.key', 'service.secret',
  'audio/a1.mp3', 'covers/c01.jpg', 'hls/master.m3u8', 'shorts/s1.mp4'];

/**
 * @typedef {object} StartOptions
 * @property {string} dataDir          build/demo as set-up made it
 * @property {string} [otp]            fixed one-time code (4 digits)
 * @property {string} [updatePackage]  file offered as the update package
 * @property {string} [updateVersion]
 * @property {number} [accessTtl]      access token lifetime in seconds
 * @property {(line: string) => void} [log]
 */

/** @param {StartOptions} o */
export async function startDemoService(o) {
  const dataDir = resolve(o.dataDir);
  for (const f of REQUIRED) {
    try {
      await access(join(dataDir, f));
    } catch {
      throw new Error(`${join(dataDir, f)} is missing: run ./dev setup (or tools/demo-service/setup.sh)`);
    }
  }
  if (o.otp !== undefined && !/^\d{4}$/.test(o.otp)) throw new Error('the one-time code must be 4 digits');
  const log = o.log ?? ((/** @type {string} */ line) => process.stderr.write(`demo-service: ${line}\n`));
  const [key, cert, secret] = await Promise.all(['leaf.key', 'leaf.pem', 'service.secret'].map((f) => readFile(join(dataDir, f))));
  const workDir = await mkdtemp(join(tmpdir(), 'demo-service-'));

  const svc = {
    dataDir, log, otp: o.otp,
    opts: { ...structuredClone(DEFAULT_OPTIONS), ...(o.updateVersion ? { update_version: o.updateVersion } : {}), ...(o.accessTtl ? { access_ttl_s: o.accessTtl } : {}) },
    world: new World(),
    tokens: new TokenIssuer(/** @type {Buffer} */ (secret)),
    signer: new MediaSigner(/** @type {Buffer} */ (secret)),
    faults: new Faults(),
    recorder: new Recorder(),
    /** @type {Map<string, {code: string, expiresAt: number, tries: number}>} */
    pendingOtp: new Map(),
    update: updateStore({ dataDir, workDir, packageFile: o.updatePackage }),
    reset() {
      const base = { ...structuredClone(DEFAULT_OPTIONS), ...(o.updateVersion ? { update_version: o.updateVersion } : {}), ...(o.accessTtl ? { access_ttl_s: o.accessTtl } : {}) };
      for (const k of Object.keys(svc.opts)) delete /** @type {any} */ (svc.opts)[k];
      Object.assign(svc.opts, base);
      svc.world.reset();
      svc.tokens.reset();
      svc.faults.clear();
      svc.recorder.clear();
      svc.pendingOtp.clear();
      svc.signer.notBefore = 0;
    },
  };
  // Sign the default package now, so that a failure to sign shows at start, not at first check.
  await svc.update.get(svc.opts.update_version);

  /** @type {import('fastify').FastifyInstance[]} */
  const apps = [];
  /** @type {Map<string, number>} */
  const ports = new Map();
  /** @type {{port: number, close: () => Promise<void>}|undefined} */
  let proxy;
  /** @type {{port: number, close: () => Promise<void>}|undefined} */
  let control;
  const close = async () => {
    await Promise.allSettled([proxy?.close(), control?.close(), ...apps.map((a) => a.close())]);
    await rm(workDir, { recursive: true, force: true });
  };
  try {
    for (const host of Object.keys(HOSTS)) {
      const app = Fastify({
        logger: false, https: { key, cert }, forceCloseConnections: true, bodyLimit: 2 * 1024 * 1024,
        ajv: { customOptions: { allowUnionTypes: true } },
      });
      app.setErrorHandler(errorHandler(log));
      lenientJson(app);
      await app.register(multipart);
      // A request whose Host names another demo host came through the wrong tunnel.
      app.addHook('onRequest', async (request, reply) => {
        const h = String(request.headers.host ?? '').replace(/:\d+$/, '').toLowerCase();
        if (h !== host) return reply.code(421).send({ message: `this listener serves ${host}` });
      });
      if (CORS_HOSTS.has(host)) openCors(app);
      installFaults(app, host, svc.faults, svc.recorder, (auth) => {
        const v = svc.tokens.verifyAccess(auth.replace(/^Bearer /, ''));
        return 'error' in v ? `Bearer (${v.error})` : `Bearer (user ${v.userId})`;
      });
      await app.register(async (scope) => /** @type {any} */ (ROUTES)[host](scope, svc));
      app.setNotFoundHandler((_request, reply) => reply.code(404).send({ message: messageFor(404) }));
      await app.listen({ host: '127.0.0.1', port: 0 });
      apps.push(app);
      ports.set(host, /** @type {import('node:net').AddressInfo} */ (app.server.address()).port);
    }
    proxy = await startProxy({ ports, refuses: (h) => svc.faults.refuses(h), log });
    control = await startControl(svc);
  } catch (e) {
    await close();
    throw e;
  }

  const info = {
    proxy: `http://127.0.0.1:${proxy.port}`,
    control: `http://127.0.0.1:${control.port}`,
    hosts: Object.fromEntries(ports),
    ca: join(dataDir, 'ca.pem'),
  };
  return { info, svc, close };
}
