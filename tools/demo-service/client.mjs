// A small client for tests: HTTPS to a demo host through the service's CONNECT proxy, trusting
// only the demo certificate authority, and plain JSON calls to the control interface.

import { request as httpRequest } from 'node:http';
import { request as httpsRequest } from 'node:https';
import { connect as tlsConnect } from 'node:tls';

/**
 * Opens a tunnel through the proxy. Rejects with the proxy's status when it refuses.
 * @param {string} proxy  "http://127.0.0.1:P"
 * @param {string} target "host:port"
 * @returns {Promise<import('node:net').Socket>}
 */
export function tunnel(proxy, target) {
  const p = new URL(proxy);
  return new Promise((resolve, reject) => {
    const req = httpRequest({ host: p.hostname, port: p.port, method: 'CONNECT', path: target, agent: false });
    req.on('connect', (res, socket) => {
      if (res.statusCode === 200) return resolve(socket);
      socket.destroy();
      reject(Object.assign(new Error(`CONNECT ${target}: ${res.statusCode}`), { status: res.statusCode }));
    });
    req.on('error', reject);
    req.end();
  });
}

/**
 * @typedef {object} DemoResponse
 * @property {number} status
 * @property {import('node:http').IncomingHttpHeaders} headers
 * @property {Buffer} body
 * @property {any} json   the body parsed as JSON, or undefined
 * @property {number} firstByteAt  when the first body bytes arrived (ms, performance.now)
 * @property {number} endAt        when the body ended
 */

/**
 * One HTTPS request to a demo address through the proxy.
 * @param {{proxy: string, ca: string|Buffer}} demo
 * @param {string} url   e.g. "https://www.doderizirir.test/api/v1/user"
 * @param {{method?: string, headers?: Record<string,string>, body?: unknown, token?: string}} [o]
 * @returns {Promise<DemoResponse>}
 */
export async function demoFetch(demo, url, o = {}) {
  // The path goes out exactly as given: a URL parser would remove dot segments (also encoded
  // ones), and tests must be able to send what a faulty client might.
  const m = /^https:\/\/([a-z0-9.-]+)(\/[^#]*)?$/i.exec(url);
  if (!m) throw new Error(`not an https address of a host: ${url}`);
  const hostname = /** @type {string} */ (m[1]).toLowerCase();
  const path = m[2] ?? '/';
  const socket = await tunnel(demo.proxy, `${hostname}:443`);
  const tls = tlsConnect({ socket, servername: hostname, ca: demo.ca });
  /** @type {Record<string,string>} */
  const headers = { ...(o.headers ?? {}) };
  let payload;
  if (o.body !== undefined) {
    payload = Buffer.isBuffer(o.body) ? o.body : Buffer.from(typeof o.body === 'string' ? o.body : JSON.stringify(o.body));
    if (!Buffer.isBuffer(o.body) && typeof o.body !== 'string') headers['content-type'] ??= 'application/json';
    headers['content-length'] = String(payload.length);
  }
  if (o.token) headers.authorization = `Bearer ${o.token}`;
  return new Promise((resolve, reject) => {
    const req = httpsRequest({
      host: hostname, path, method: o.method ?? 'GET', headers,
      createConnection: () => tls,
    }, (res) => {
      /** @type {Buffer[]} */
      const chunks = [];
      let firstByteAt = 0;
      res.on('data', (c) => {
        firstByteAt ||= performance.now();
        chunks.push(c);
      });
      res.on('error', reject);
      res.on('end', () => {
        const body = Buffer.concat(chunks);
        let json;
        try {
          json = body.length ? JSON.parse(body.toString('utf8')) : undefined;
        } catch {
          json = undefined;
        }
        tls.destroy();
        resolve({ status: res.statusCode ?? 0, headers: res.headers, body, json, firstByteAt, endAt: performance.now() });
      });
    });
    req.on('error', (e) => { tls.destroy(); reject(e); });
    req.end(payload);
  });
}

/**
 * A JSON call to the control interface.
 * @param {string} control "http://127.0.0.1:C"
 * @param {string} method @param {string} path @param {unknown} [body]
 */
export async function controlCall(control, method, path, body) {
  const res = await fetch(control + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  const json = text ? JSON.parse(text) : undefined;
  if (!res.ok) throw new Error(`control ${method} ${path}: ${res.status} ${text}`);
  return json;
}
