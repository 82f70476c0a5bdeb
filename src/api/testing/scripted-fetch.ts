// Test doubles for the API client: a fetch that answers from a script and records every
// request, and a token store in memory.
import type { Tokens } from '../../platform/native';
import { ApiClient, type ApiClientOptions, type FetchInit, type FetchLike, type FetchReply, type TokenPort } from '../client';

export const ORIGIN = 'https://www.service.test';

export interface SeenRequest {
  method: string;
  url: string;
  /** The address without the origin and query: "/api/v1/tracks/5". */
  path: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  /** The JSON body parsed, the form's entries, or undefined. */
  body: unknown;
  form: FormData | undefined;
  signal: AbortSignal;
}

/** `hang` never answers (and ignores the abort signal); a Error makes fetch throw. */
export type Answer = { status?: number; body?: unknown; headers?: Record<string, string>; text?: () => Promise<string> } | 'hang' | Error;

export type Script = (request: SeenRequest, index: number) => Answer | Promise<Answer>;

function reply(answer: Exclude<Answer, 'hang' | Error>): FetchReply {
  const headers = new Map(Object.entries(answer.headers ?? {}).map(([k, v]) => [k.toLowerCase(), v]));
  const text = answer.text ?? (async () => (answer.body === undefined ? '' : typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body)));
  return { status: answer.status ?? 200, headers: { get: (name) => headers.get(name.toLowerCase()) ?? null }, text };
}

export class ScriptedFetch {
  readonly requests: SeenRequest[] = [];
  script: Script;

  constructor(script: Script = () => ({ status: 200 })) {
    this.script = script;
  }

  readonly fetch: FetchLike = async (input: string, init: FetchInit) => {
    const url = new URL(input);
    const form = init.body instanceof FormData ? init.body : undefined;
    const seen: SeenRequest = {
      method: init.method,
      url: input,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: { ...init.headers },
      body: typeof init.body === 'string' ? JSON.parse(init.body) : form ? [...form.entries()] : undefined,
      form,
      signal: init.signal,
    };
    this.requests.push(seen);
    const answer = await this.script(seen, this.requests.length - 1);
    if (answer === 'hang') return new Promise<never>(() => undefined);
    if (answer instanceof Error) throw answer;
    return reply(answer);
  };

  /** Requests to one path ("/api/v1/auth/refresh"). */
  to(path: string): SeenRequest[] {
    return this.requests.filter((r) => r.path === path);
  }
}

export class MemoryTokens implements TokenPort {
  stored: Tokens | null;
  failGet: unknown = undefined;
  sets: Tokens[] = [];
  clears = 0;

  constructor(stored: Tokens | null = null) {
    this.stored = stored;
  }

  async get(): Promise<Tokens | null> {
    if (this.failGet !== undefined) throw this.failGet;
    return this.stored && { ...this.stored };
  }

  async set(tokens: Tokens): Promise<null> {
    this.sets.push(tokens);
    this.stored = { ...tokens };
    return null;
  }

  async clear(): Promise<null> {
    this.clears += 1;
    this.stored = null;
    return null;
  }
}

function base64Url(text: string): string {
  return btoa(String.fromCharCode(...new TextEncoder().encode(text)))
    .replace(/\+/g, '-')
    .replace(/\//g, '_')
    .replace(/=+$/, '');
}

/** A token whose payload is the given JSON value (the signature part is not checked). */
export function tokenWith(payload: unknown): string {
  return `eyJhbGciOiJIUzI1NiJ9.${base64Url(JSON.stringify(payload))}.sig`;
}

/** An access token of the account, told apart from others by `n`. */
export const accessFor = (userId: string | number, n = 1) => tokenWith({ user_id: userId, n });

export interface Rig {
  client: ApiClient;
  net: ScriptedFetch;
  tokens: MemoryTokens;
  online: boolean[];
  signedOut: string[];
  updateRequired: Array<[string | undefined, string | undefined]>;
  versionAsked: () => number;
}

/** A client over a scripted fetch and tokens in memory, with its handlers recording. */
export function rig(options: { tokens?: Tokens | null; script?: Script; client?: Partial<ApiClientOptions>; version?: () => Promise<string> } = {}): Rig {
  const net = new ScriptedFetch(options.script);
  const tokens = new MemoryTokens(options.tokens === undefined ? { access: accessFor(7), refresh: 'r1' } : options.tokens);
  const online: boolean[] = [];
  const signedOut: string[] = [];
  const updateRequired: Array<[string | undefined, string | undefined]> = [];
  let asked = 0;
  const version = options.version ?? (async () => '1.0.1');
  const client = new ApiClient({
    siteOrigin: ORIGIN,
    fetch: net.fetch,
    tokens,
    appVersion: () => {
      asked += 1;
      return version();
    },
    onTransport: (value) => online.push(value),
    ...options.client,
  });
  client.setHandlers({
    signedOut: (reason) => signedOut.push(reason),
    updateRequired: (url, version) => updateRequired.push([url, version]),
  });
  return { client, net, tokens, online, signedOut, updateRequired, versionAsked: () => asked };
}
