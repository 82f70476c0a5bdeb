// Failures scripted through the control interface, per host and path, and the recordings that
// tests read back. A rule is consulted before routing (so it also covers paths that have no
// route), and its stall is applied to whatever body the route produced.

import { Readable, Transform } from 'node:stream';

const MESSAGES = {
  400: 'درخواست نامعتبر است.',
  401: 'لطفاً دوباره وارد شوید.',
  403: 'دسترسی به این مورد ممکن نیست.',
  404: 'موردی پیدا نشد.',
  410: 'این مورد دیگر در دسترس نیست.',
  422: 'اطلاعات واردشده درست نیست.',
  426: 'لطفاً برنامه را به آخرین نسخه به‌روزرسانی کنید.',
  429: 'درخواست‌ها زیاد است؛ کمی بعد دوباره تلاش کنید.',
  500: 'خطایی در سرور رخ داد.',
};

/** @param {number} status */
export function messageFor(status) {
  return /** @type {Record<number,string>} */ (MESSAGES)[status] ?? (status >= 500 ? MESSAGES[500] : MESSAGES[400]);
}

/**
 * @typedef {object} FaultRule
 * @property {number} id
 * @property {string} [host]        only this host (default: every host)
 * @property {string} [method]      only this method (default: every method)
 * @property {string} [path]        exact path, or a prefix ending in "*" (query ignored)
 * @property {number} [times]       how many requests it applies to (default: until removed)
 * @property {number} hits
 * @property {number} [status]      answer with this status instead of the route
 * @property {unknown} [body]       JSON body of that answer (default: a message for the status)
 * @property {string} [raw_body]    a text body instead of JSON
 * @property {Record<string,string>} [headers]
 * @property {string} [message]
 * @property {string} [error_code]
 * @property {Record<string,string[]>} [errors]
 * @property {number|string} [retry_after]       the Retry-After header as given
 * @property {number} [retry_after_date]         Retry-After as an HTTP date this many seconds ahead
 * @property {string} [update_url]
 * @property {string} [min_supported_version]
 * @property {number} [delay_ms]    wait this long before answering (or dropping)
 * @property {boolean} [drop]       close the connection without an answer
 * @property {boolean} [refuse]     refuse the proxy tunnel to the host (no path needed)
 * @property {number} [stall_ms]    send the head and part of the body, then stall this long
 * @property {number} [stall_after_bytes]  how much of the body goes before the stall
 */

const RULE_KEYS = new Set(['host', 'method', 'path', 'times', 'status', 'body', 'raw_body', 'headers',
  'message', 'error_code', 'errors', 'retry_after', 'retry_after_date', 'update_url',
  'min_supported_version', 'delay_ms', 'drop', 'refuse', 'stall_ms', 'stall_after_bytes']);

export class Faults {
  constructor() {
    /** @type {FaultRule[]} */
    this.rules = [];
    /** @type {{path: string, mode: 'repeat'|'endless'|'empty', pages?: number[]}[]} */
    this.paging = [];
    this.nextId = 1;
  }

  /**
   * Validates and adds a rule; throws an Error with a readable message on a bad one.
   * @param {Record<string, any>} input
   */
  add(input) {
    for (const k of Object.keys(input)) if (!RULE_KEYS.has(k)) throw new Error(`unknown fault key "${k}"`);
    if (!input.refuse && typeof input.path !== 'string') throw new Error('a fault needs "path" (or "refuse" with "host")');
    if (input.refuse && typeof input.host !== 'string') throw new Error('"refuse" needs "host"');
    if (input.status !== undefined && !(Number.isInteger(input.status) && input.status >= 200 && input.status <= 599)) {
      throw new Error('"status" must be an HTTP status');
    }
    if (!input.refuse && input.status === undefined && !input.drop && !input.delay_ms && !input.stall_ms) {
      throw new Error('a fault needs one of "status", "drop", "delay_ms", "stall_ms", "refuse"');
    }
    /** @type {FaultRule} */
    const rule = { ...input, id: this.nextId++, hits: 0 };
    if (rule.method) rule.method = rule.method.toUpperCase();
    this.rules.push(rule);
    return rule;
  }

  /** @param {number} id */
  remove(id) {
    const before = this.rules.length;
    this.rules = this.rules.filter((r) => r.id !== id);
    return this.rules.length !== before;
  }

  clear() {
    this.rules = [];
    this.paging = [];
  }

  /**
   * The first rule that applies to this request, counted as used.
   * @param {string} host @param {string} method @param {string} path
   */
  take(host, method, path) {
    for (const rule of this.rules) {
      if (rule.refuse) continue;
      if (rule.host && rule.host !== host) continue;
      if (rule.method && rule.method !== method) continue;
      if (!pathMatches(/** @type {string} */ (rule.path), path)) continue;
      rule.hits++;
      if (rule.times !== undefined && rule.hits >= rule.times) this.rules = this.rules.filter((r) => r !== rule);
      return rule;
    }
    return null;
  }

  /** @param {string} host */
  refuses(host) {
    const rule = this.rules.find((r) => r.refuse && r.host === host);
    if (!rule) return false;
    rule.hits++;
    if (rule.times !== undefined && rule.hits >= rule.times) this.rules = this.rules.filter((r) => r !== rule);
    return true;
  }

  /** @param {string} path */
  pagingFor(path) {
    return this.paging.find((p) => pathMatches(p.path, path)) ?? null;
  }
}

/** @param {string} pattern @param {string} path */
export function pathMatches(pattern, path) {
  return pattern.endsWith('*') ? path.startsWith(pattern.slice(0, -1)) : pattern === path;
}

/** The answer a status rule gives. @param {FaultRule} rule */
export function faultAnswer(rule) {
  const status = /** @type {number} */ (rule.status);
  /** @type {Record<string,string>} */
  const headers = { ...(rule.headers ?? {}) };
  if (rule.retry_after !== undefined) headers['retry-after'] = String(rule.retry_after);
  if (rule.retry_after_date !== undefined) headers['retry-after'] = new Date(Date.now() + rule.retry_after_date * 1000).toUTCString();
  if (rule.raw_body !== undefined) return { status, headers: { 'content-type': 'text/plain; charset=utf-8', ...headers }, body: rule.raw_body };
  let body = rule.body;
  if (body === undefined) {
    /** @type {Record<string, unknown>} */
    const b = { message: rule.message ?? messageFor(status) };
    if (rule.error_code !== undefined) b.error_code = rule.error_code;
    if (rule.errors !== undefined) b.errors = rule.errors;
    if (rule.update_url !== undefined) b.update_url = rule.update_url;
    if (rule.min_supported_version !== undefined) b.min_supported_version = rule.min_supported_version;
    body = b;
  }
  return { status, headers, body };
}

const sleep = (/** @type {number} */ ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Installs the fault hooks and the request log on one host's app.
 * @param {import('fastify').FastifyInstance} app
 * @param {string} host
 * @param {Faults} faults
 * @param {Recorder} recorder
 * @param {(authorization: string) => string} describeAuth  what the log shows for a bearer token
 */
export function installFaults(app, host, faults, recorder, describeAuth) {
  app.addHook('onRequest', async (request, reply) => {
    const path = request.url.split('?')[0] ?? '';
    const rule = faults.take(host, request.method, path);
    if (!rule) return;
    /** @type {any} */ (request).fault = rule;
    if (rule.delay_ms) await sleep(rule.delay_ms);
    if (rule.drop) {
      // The route never runs: a dropped request is one the service did not act on.
      request.raw.socket.destroy();
      reply.hijack();
      return reply;
    }
    if (rule.status !== undefined) {
      const a = faultAnswer(rule);
      return reply.code(a.status).headers(a.headers).send(a.body);
    }
  });

  app.addHook('onSend', async (request, reply, payload) => {
    const rule = /** @type {any} */ (request).fault;
    if (!rule?.stall_ms || payload === null || payload === undefined) return payload;
    return stalled(/** @type {any} */ (payload), rule.stall_ms, rule.stall_after_bytes);
  });

  app.addHook('onResponse', async (request, reply) => {
    recorder.logRequest({
      host, method: request.method, url: request.url, status: reply.statusCode,
      headers: pickHeaders(request.headers, describeAuth),
      body: redact(/** @type {any} */ (request).recordedBody ?? request.body ?? null),
    });
  });
}

const LOGGED_HEADERS = ['authorization', 'x-windows-app-version', 'user-agent', 'accept', 'content-type', 'range', 'origin'];
/**
 * The headers the log keeps. Tokens are not kept: the log shows whose they are instead.
 * @param {Record<string, any>} headers @param {(authorization: string) => string} describeAuth
 */
function pickHeaders(headers, describeAuth) {
  /** @type {Record<string, string>} */
  const out = {};
  for (const k of LOGGED_HEADERS) if (headers[k] !== undefined) out[k] = String(headers[k]);
  if (out.authorization !== undefined) out.authorization = describeAuth(out.authorization);
  return out;
}

const SECRET_KEYS = new Set(['token', 'refresh_token', 'otp']);
/** A copy of a logged body without its secrets. @param {unknown} body */
function redact(body) {
  if (typeof body !== 'object' || body === null || Array.isArray(body)) return body;
  return Object.fromEntries(Object.entries(body).map(([k, v]) => [k, SECRET_KEYS.has(k) ? '[redacted]' : v]));
}

/**
 * A body that sends its first part, then waits `ms`, then the rest; the length is unchanged, so
 * the client sees a live connection that stops delivering.
 * @param {string|Buffer|NodeJS.ReadableStream} payload
 * @param {number} ms
 * @param {number} [afterBytes]
 */
function stalled(payload, ms, afterBytes) {
  if (typeof payload === 'string' || Buffer.isBuffer(payload)) {
    const buf = Buffer.from(payload);
    const cut = Math.min(buf.length, afterBytes ?? Math.floor(buf.length / 2));
    /** @type {NodeJS.Timeout|undefined} */
    let timer;
    let sent = false;
    return new Readable({
      read() {
        if (sent) return;
        sent = true;
        this.push(buf.subarray(0, cut));
        timer = setTimeout(() => { this.push(buf.subarray(cut)); this.push(null); }, ms);
      },
      destroy(err, cb) { clearTimeout(timer); cb(err); },
    });
  }
  const limit = afterBytes ?? 16 * 1024;
  let seen = 0;
  let done = false;
  /** @type {NodeJS.Timeout|undefined} */
  let timer;
  const t = new Transform({
    transform(chunk, _enc, cb) {
      if (done || seen + chunk.length < limit) {
        seen += chunk.length;
        cb(null, chunk);
        return;
      }
      const head = chunk.subarray(0, Math.max(0, limit - seen));
      seen += chunk.length;
      done = true;
      if (head.length) this.push(head);
      timer = setTimeout(() => cb(null, chunk.subarray(head.length)), ms);
    },
    destroy(err, cb) { clearTimeout(timer); cb(err); },
  });
  /** @type {any} */ (payload).pipe(t);
  t.on('close', () => /** @type {any} */ (payload).destroy?.());
  return t;
}

/** Recordings of the calls tests assert on, and a ring of every request. */
export class Recorder {
  static KINDS = ['device-update', 'device-claim', 'device-delete', 'logout', 'history', 'pair', 'analytics', 'stats'];

  constructor() {
    /** @type {Map<string, any[]>} */
    this.kinds = new Map(Recorder.KINDS.map((k) => [k, []]));
    /** @type {any[]} */
    this.requests = [];
    this.seq = 0;
  }

  /** @param {string} kind @param {Record<string, unknown>} entry */
  record(kind, entry) {
    this.kinds.get(kind)?.push({ seq: ++this.seq, at: new Date().toISOString(), ...entry });
  }

  /** @param {Record<string, unknown>} entry */
  logRequest(entry) {
    this.requests.push({ seq: ++this.seq, at: new Date().toISOString(), ...entry });
    if (this.requests.length > 5000) this.requests.splice(0, this.requests.length - 5000);
  }

  clear() {
    for (const list of this.kinds.values()) list.length = 0;
    this.requests.length = 0;
  }
}
