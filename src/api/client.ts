// The one client of the service's web API that the main page shares. It builds addresses
// under the site origin, adds the desktop identity headers and the bearer token, bounds every
// transfer by a time-out, turns replies into values or typed errors, and refreshes an expired
// access token once for all the requests that wait on it.
import { ApiError, NetworkError, UpdateRequiredError, ValidationError } from '../platform/errors';
import type { Tokens } from '../platform/native';
import { parseRetryAfter } from '../platform/text';
import { accountIdFromToken } from './account-id';
import { InvalidIdError, isSafePath } from './ids';
import { RequestGate } from './request-gate';

/** What a transfer hands the shell's HTTP client: a subset of the standard fetch's init. */
export interface FetchInit {
  method: string;
  headers: Record<string, string>;
  body?: string | FormData;
  signal: AbortSignal;
}

/** The part of a standard Response the client reads. */
export interface FetchReply {
  status: number;
  headers: { get(name: string): string | null };
  text(): Promise<string>;
}

export type FetchLike = (input: string, init: FetchInit) => Promise<FetchReply>;

/** Read, store and clear the session tokens (`tokens_get`, `tokens_set`, `tokens_clear`). */
export interface TokenPort {
  get(): Promise<Tokens | null>;
  set(tokens: Tokens): Promise<unknown>;
  clear(): Promise<unknown>;
}

/** "no-refresh-token": a 401 with nothing to refresh with; "refused": the service refused the refresh. */
export type SignedOutReason = 'no-refresh-token' | 'refused';

export interface ApiHandlers {
  signedOut(reason: SignedOutReason): void;
  /** Each argument is absent unless the 426 body gave it in a usable form. */
  updateRequired(updateUrl: string | undefined, minSupportedVersion: string | undefined): void;
}

export interface ApiClientOptions {
  /** The service's https origin; the API is under its "/api/v1". */
  siteOrigin: string;
  fetch: FetchLike;
  tokens: TokenPort;
  /** The application's version as the shell reports it. */
  appVersion: () => Promise<string>;
  /** Told after every fetch: true when it produced a reply (any status), false when it threw. */
  onTransport?: (online: boolean) => void;
  /** Per-request time-out unless a request gives its own; 12 s. */
  timeoutMs?: number;
  /** Lets requests through; a fresh RequestGate by default. */
  gate?: Pick<RequestGate, 'run'>;
  now?: () => number;
}

export type QueryValue = string | number | boolean | null | undefined;
export type Query = Record<string, QueryValue>;

export interface GetOptions {
  /** Extra transfers after a transport failure; none by default. */
  retry?: number;
  /** Cancels the request (the query cache passes one); the rejection is the signal's reason. */
  signal?: AbortSignal;
}

export interface PostOptions {
  /** Sends no token and reads none. */
  anonymous?: boolean;
  /** false: a 401 is answered as it stands, never with a token refresh. */
  refresh?: boolean;
  timeoutMs?: number;
  signal?: AbortSignal;
}

/** What the service's API answers: parsed JSON, the raw text when it is not JSON, or nothing. */
export type ReplyBody = unknown;

/** The operations the endpoints are built on. */
export interface ApiPort {
  get(path: string, query?: Query, options?: GetOptions): Promise<ReplyBody>;
  post(path: string, body?: unknown, options?: PostOptions): Promise<ReplyBody>;
  del(path: string): Promise<ReplyBody>;
  postForm(path: string, form: FormData): Promise<ReplyBody>;
}

interface RawReply {
  status: number;
  body: ReplyBody;
  retryAfter: number | undefined;
}

interface Transfer {
  method: string;
  token?: string;
  json?: unknown;
  form?: FormData;
  timeoutMs: number;
  signal?: AbortSignal;
}

interface RequestPlan {
  method: string;
  query?: Query;
  json?: unknown;
  form?: FormData;
  anonymous?: boolean;
  refresh?: boolean;
  timeoutMs?: number;
  retry?: number;
  signal?: AbortSignal;
}

const DEFAULT_TIMEOUT_MS = 12_000;
const REFRESH_TIMEOUT_MS = 5_000;
const REFRESH_BLOCK_DEFAULT_S = 60;
/** A Retry-After of a day would shut sign-in and refresh for the page's whole life. */
export const MAX_RETRY_AFTER_S = 3_600;

export const USER_AGENT =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36';

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** The update address and minimum version of a 426 body, each only in its accepted form. */
export function readUpdateRequired(body: unknown): { updateUrl: string | undefined; minSupportedVersion: string | undefined } {
  if (!isObject(body)) return { updateUrl: undefined, minSupportedVersion: undefined };
  const url = body.update_url;
  const version = typeof body.min_supported_version === 'string' ? body.min_supported_version.trim() : undefined;
  return {
    updateUrl: typeof url === 'string' && /^https:\/\/\S+$/.test(url) ? url : undefined,
    minSupportedVersion: version !== undefined && /^\d+(\.\d+){0,3}$/.test(version) ? version : undefined,
  };
}

function parseBody(text: string): ReplyBody {
  if (text === '') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

function isTokens(value: unknown): value is Tokens {
  return isObject(value) && nonEmptyText(value.access) && (value.refresh === null || value.refresh === undefined || typeof value.refresh === 'string');
}

/**
 * Every request resolves with the reply body of a 2xx answer and otherwise rejects with
 * ApiError (ValidationError for 422, UpdateRequiredError for 426), NetworkError for a transport
 * failure or time-out, InvalidIdError for a path it refuses to send, the token store's or the
 * shell's own error text when tokens or the app version cannot be read, or the caller's abort
 * reason. The page has one thread; the methods may be called while others are pending.
 */
export class ApiClient implements ApiPort {
  readonly baseAddress: string;
  readonly siteAddress: string;
  readonly #fetch: FetchLike;
  readonly #tokens: TokenPort;
  readonly #askVersion: () => Promise<string>;
  readonly #onTransport: (online: boolean) => void;
  readonly #timeoutMs: number;
  readonly #gate: Pick<RequestGate, 'run'>;
  readonly #now: () => number;
  #handlers: Partial<ApiHandlers> = {};
  #version: Promise<string> | undefined;
  #refreshing: Promise<Tokens | null> | undefined;
  #refreshBlock: { from: number; ms: number; token: string } | undefined;
  #updateLatch: { body: unknown } | undefined;
  #noRefreshSignalled: string | undefined;

  constructor(options: ApiClientOptions) {
    this.siteAddress = options.siteOrigin.replace(/\/+$/, '');
    this.baseAddress = `${this.siteAddress}/api/v1`;
    this.#fetch = options.fetch;
    this.#tokens = options.tokens;
    this.#askVersion = options.appVersion;
    this.#onTransport = options.onTransport ?? (() => undefined);
    this.#timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
    this.#now = options.now ?? Date.now;
    this.#gate = options.gate ?? new RequestGate({ now: this.#now });
  }

  /** Fills the given handler slots; slots left out keep what they hold. */
  setHandlers(handlers: Partial<ApiHandlers>): void {
    this.#handlers = { ...this.#handlers, ...handlers };
  }

  get(path: string, query?: Query, options: GetOptions = {}): Promise<ReplyBody> {
    return this.#request(path, { method: 'GET', query, retry: options.retry, signal: options.signal });
  }

  post(path: string, body?: unknown, options: PostOptions = {}): Promise<ReplyBody> {
    return this.#request(path, { method: 'POST', json: body, ...options });
  }

  del(path: string): Promise<ReplyBody> {
    return this.#request(path, { method: 'DELETE' });
  }

  /** A multipart form; the HTTP client sets the content type with its boundary. */
  postForm(path: string, form: FormData): Promise<ReplyBody> {
    return this.#request(path, { method: 'POST', form });
  }

  /**
   * The full address of an API path ("tracks/5") or of a site path ("/external/…"). Throws
   * InvalidIdError for a path with dot segments, encoded slashes, "\", "?" or "#".
   */
  address(path: string, query: Query = {}): string {
    if (!isSafePath(path)) throw new InvalidIdError(path);
    const base = path.startsWith('/') ? this.siteAddress + path : `${this.baseAddress}/${path}`;
    const params = new URLSearchParams();
    for (const [name, value] of Object.entries(query)) if (value !== undefined) params.append(name, String(value));
    const text = params.toString();
    return text === '' ? base : `${base}?${text}`;
  }

  /**
   * Refreshes the session with this refresh token, one refresh at a time for the page: a call
   * while one runs shares its outcome. Resolves with the new tokens, or null when the stored
   * tokens changed meanwhile (a sign-out or a new sign-in, which must not be undone).
   */
  refreshTokens(refreshToken: string): Promise<Tokens | null> {
    if (this.#updateLatch) return Promise.reject(new UpdateRequiredError({ body: this.#updateLatch.body }));
    const block = this.#refreshBlock;
    if (block && block.token === refreshToken) {
      const left = block.ms - (this.#now() - block.from);
      if (left > 0) return Promise.reject(new ApiError({ status: 429, retryAfter: Math.ceil(left / 1000) }));
    }
    if (!this.#refreshing) {
      const refreshing = this.#refresh(refreshToken);
      this.#refreshing = refreshing;
      const settle = () => {
        if (this.#refreshing === refreshing) this.#refreshing = undefined;
      };
      refreshing.then(settle, settle);
    }
    return this.#refreshing;
  }

  async #request(path: string, plan: RequestPlan): Promise<ReplyBody> {
    const url = this.address(path, plan.query);
    return this.#gate.run(async () => {
      const sent = plan.anonymous ? null : await this.#storedTokens();
      const transfer: Transfer = {
        method: plan.method,
        token: sent?.access,
        json: plan.json,
        form: plan.form,
        timeoutMs: plan.timeoutMs ?? this.#timeoutMs,
        signal: plan.signal,
      };
      let reply = await this.#transferWithRetries(url, transfer, plan.method === 'GET' ? (plan.retry ?? 0) : 0);
      if (reply.status === 401 && sent && plan.refresh !== false) {
        const fresh = await this.#tokensAfter401(sent, reply);
        reply = await this.#transfer(url, { ...transfer, token: fresh.access });
      }
      return this.#mapReply(reply);
    });
  }

  async #storedTokens(): Promise<Tokens | null> {
    const stored = await this.#tokens.get();
    return isTokens(stored) ? stored : null;
  }

  /** The tokens to repeat a request with after it met a 401; rejects when there are none. */
  async #tokensAfter401(sent: Tokens, reply: RawReply): Promise<Tokens> {
    const refused = () => new ApiError({ status: 401, body: reply.body });
    const stored = await this.#storedTokens();
    if (stored && stored.access !== sent.access) {
      // Another request refreshed meanwhile. Its tokens are used only when they name the same
      // account; a token without an account id cannot be matched, so it is never reused.
      const account = accountIdFromToken(sent.access);
      if (account !== null && account === accountIdFromToken(stored.access)) return stored;
      throw refused();
    }
    if (!stored?.refresh) {
      this.#signalNoRefreshToken(sent.access);
      throw refused();
    }
    const fresh = await this.refreshTokens(stored.refresh);
    if (!fresh) throw refused();
    return fresh;
  }

  /** Several requests with the same token may meet the 401 together: the page hears it once. */
  #signalNoRefreshToken(access: string): void {
    if (this.#noRefreshSignalled === access) return;
    this.#noRefreshSignalled = access;
    this.#call('signedOut', 'no-refresh-token');
  }

  async #refresh(refreshToken: string): Promise<Tokens | null> {
    const url = this.address('auth/refresh');
    const transfer: Transfer = { method: 'POST', json: { refresh_token: refreshToken }, timeoutMs: REFRESH_TIMEOUT_MS };
    const reply = await this.#transferWithRetries(url, transfer, 1);
    const body = reply.body;
    const failure = () => new ApiError({ status: reply.status, body, retryAfter: reply.retryAfter });

    if (reply.status >= 200 && reply.status <= 299 && isObject(body) && nonEmptyText(body.token)) {
      if (!(await this.#stillHolds(refreshToken))) return null;
      const tokens: Tokens = { access: body.token, refresh: nonEmptyText(body.refresh_token) ? body.refresh_token : refreshToken };
      await this.#tokens.set(tokens);
      return tokens;
    }
    switch (reply.status) {
      case 426:
        this.#updateLatch = { body: body ?? null };
        this.#updateRequired(body);
        throw new UpdateRequiredError({ body });
      case 400:
      case 401:
      case 403:
        if (await this.#stillHolds(refreshToken)) {
          await this.#tokens.clear().catch(() => undefined);
          this.#call('signedOut', 'refused');
        }
        throw failure();
      case 429:
        if (await this.#stillHolds(refreshToken)) {
          this.#refreshBlock = { from: this.#now(), ms: (reply.retryAfter ?? REFRESH_BLOCK_DEFAULT_S) * 1000, token: refreshToken };
        }
        throw failure();
      default:
        throw failure();
    }
  }

  /** Whether the stored refresh token is still this one; a failed read counts as yes. */
  async #stillHolds(refreshToken: string): Promise<boolean> {
    try {
      return (await this.#storedTokens())?.refresh === refreshToken;
    } catch {
      return true;
    }
  }

  #mapReply(reply: RawReply): ReplyBody {
    const { status, body } = reply;
    if (status >= 200 && status <= 299) return body;
    if (status === 422) throw new ValidationError({ body });
    if (status === 426) {
      this.#updateRequired(body);
      throw new UpdateRequiredError({ body });
    }
    throw new ApiError({ status, body, retryAfter: reply.retryAfter });
  }

  #updateRequired(body: unknown): void {
    const { updateUrl, minSupportedVersion } = readUpdateRequired(body);
    this.#call('updateRequired', updateUrl, minSupportedVersion);
  }

  #call<K extends keyof ApiHandlers>(slot: K, ...args: Parameters<ApiHandlers[K]>): void {
    const handler = this.#handlers[slot] as ((...a: Parameters<ApiHandlers[K]>) => void) | undefined;
    try {
      handler?.(...args);
    } catch (err) {
      console.error(`the ${slot} handler failed`, err);
    }
  }

  /** The version is asked once; a failed answer is forgotten so the next request asks again. */
  #appVersion(): Promise<string> {
    if (!this.#version) {
      const asking = (async () => {
        const version = await this.#askVersion();
        if (!nonEmptyText(version)) throw new Error('the shell reported no application version');
        return version;
      })();
      this.#version = asking;
      asking.catch(() => {
        if (this.#version === asking) this.#version = undefined;
      });
    }
    return this.#version;
  }

  async #headers(transfer: Transfer): Promise<Record<string, string>> {
    const headers: Record<string, string> = {
      'X-WINDOWS-APP-VERSION': await this.#appVersion(),
      'User-Agent': USER_AGENT,
      Accept: 'application/json',
    };
    if (transfer.token !== undefined) headers.Authorization = `Bearer ${transfer.token}`;
    if (transfer.form === undefined && transfer.json !== undefined) headers['Content-Type'] = 'application/json';
    return headers;
  }

  async #transferWithRetries(url: string, transfer: Transfer, retries: number): Promise<RawReply> {
    for (let attempt = 0; ; attempt++) {
      try {
        return await this.#transfer(url, transfer);
      } catch (err) {
        if (!(err instanceof NetworkError) || attempt >= retries) throw err;
      }
    }
  }

  /**
   * One transfer. Fetching and reading the whole text both race the time-out, so a client that
   * ignores the abort signal still cannot hold a request longer than its time-out. Transport
   * failures become NetworkError ("timeout" when the timer fired); a cancellation by the
   * caller rejects with the signal's reason and says nothing about connectivity.
   */
  async #transfer(url: string, transfer: Transfer): Promise<RawReply> {
    const headers = await this.#headers(transfer);
    const caller = transfer.signal;
    if (caller?.aborted) throw caller.reason;

    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort(new NetworkError('timeout'));
    }, transfer.timeoutMs);
    const onCallerAbort = () => controller.abort(caller?.reason);
    caller?.addEventListener('abort', onCallerAbort, { once: true });
    const aborted = new Promise<never>((_, reject) => {
      controller.signal.addEventListener('abort', () => reject(controller.signal.reason), { once: true });
    });
    aborted.catch(() => undefined);
    const failure = (err: unknown) => {
      if (!timedOut && caller?.aborted) return caller.reason as unknown;
      return err instanceof NetworkError ? err : new NetworkError(timedOut ? 'timeout' : 'offline', err);
    };

    try {
      let reply: FetchReply;
      try {
        const init: FetchInit = { method: transfer.method, headers, signal: controller.signal };
        if (transfer.form !== undefined) init.body = transfer.form;
        else if (transfer.json !== undefined) init.body = JSON.stringify(transfer.json);
        reply = await Promise.race([(async () => this.#fetch(url, init))(), aborted]);
      } catch (err) {
        const reason = failure(err);
        if (reason instanceof NetworkError) this.#onTransport(false);
        throw reason;
      }
      this.#onTransport(true);
      let text: string;
      let status: number;
      let retryHeader: string | null = null;
      try {
        status = Number(reply.status);
        if (status === 429) retryHeader = reply.headers.get('retry-after');
        text = await Promise.race([reply.text(), aborted]);
      } catch (err) {
        throw failure(err);
      }
      const retryAfter = status === 429 ? parseRetryAfter(retryHeader, this.#now()) : undefined;
      return {
        status,
        body: parseBody(String(text)),
        retryAfter: retryAfter === undefined ? undefined : Math.min(retryAfter, MAX_RETRY_AFTER_S),
      };
    } finally {
      clearTimeout(timer);
      caller?.removeEventListener('abort', onCallerAbort);
    }
  }
}
