// The page side of the shell's HTTP client for pages (the `http` plugin). The web view's own
// network stack is never used for the service: requests go to the shell, which checks each
// address (and every redirect) against the window's grant before anything leaves.
//
//   plugin:http|fetch {method, url, headers: [[name, value]…], body} → rid
//   plugin:http|fetch_send {rid} → {status, statusText, headers: [[name, value]…], url, redirected}
//   plugin:http|fetch_read_body {rid} → {data (base64), done}
//   plugin:http|fetch_cancel {rid}
import { invoke } from './core';

export interface HttpResponse {
  status: number;
  ok: boolean;
  headers: { get(name: string): string | null };
  text(): Promise<string>;
  json(): Promise<unknown>;
}

export interface HttpInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string | FormData;
  signal?: AbortSignal;
}

type FormPart = { name: string; value: string } | { name: string; base64: string; filename?: string; type?: string };
type RequestBody = null | { text: string } | { form: FormPart[] };

interface Head {
  status: number;
  statusText?: string;
  headers?: Array<[string, string]>;
}

interface Chunk {
  data?: string;
  done?: boolean;
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function requestBody(body: HttpInit['body']): Promise<RequestBody> {
  if (body === undefined) return null;
  if (typeof body === 'string') return { text: body };
  const parts: FormPart[] = [];
  for (const [name, value] of body.entries()) {
    if (typeof value === 'string') parts.push({ name, value });
    else parts.push({ name, base64: toBase64(new Uint8Array(await value.arrayBuffer())), filename: value.name, type: value.type || undefined });
  }
  return { form: parts };
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The request was cancelled', 'AbortError');
}

/**
 * A request through the shell. Rejects with the plugin's text when the address is refused or
 * the transfer fails, and with the signal's reason once the caller aborts (the shell then
 * cancels and frees the request).
 */
export async function fetch(input: string, init: HttpInit = {}): Promise<HttpResponse> {
  const signal = init.signal;
  if (signal?.aborted) throw abortReason(signal);
  const rid = await invoke<number>('plugin:http|fetch', {
    method: init.method ?? 'GET',
    url: input,
    headers: Object.entries(init.headers ?? {}),
    body: await requestBody(init.body),
  });
  let finished = false;
  const cancel = () => {
    if (!finished) invoke('plugin:http|fetch_cancel', { rid }).catch(() => undefined);
  };
  const aborted = new Promise<never>((_, reject) => {
    const onAbort = () => {
      cancel();
      reject(abortReason(signal!));
    };
    if (signal?.aborted) onAbort();
    else signal?.addEventListener('abort', onAbort, { once: true });
  });
  aborted.catch(() => undefined);
  const race = <T>(p: Promise<T>) => (signal ? Promise.race([p, aborted]) : p);

  let head: Head;
  try {
    head = await race(invoke<Head>('plugin:http|fetch_send', { rid }));
  } catch (err) {
    finished = true;
    throw err;
  }
  const headers = new Map<string, string>();
  for (const [name, value] of head.headers ?? []) {
    const key = name.toLowerCase();
    headers.set(key, headers.has(key) ? `${headers.get(key)}, ${value}` : value);
  }

  let body: Promise<string> | undefined;
  const readText = async () => {
    const chunks: Uint8Array[] = [];
    try {
      for (;;) {
        const chunk = await race(invoke<Chunk>('plugin:http|fetch_read_body', { rid }));
        if (chunk.data) chunks.push(fromBase64(chunk.data));
        if (chunk.done) break;
      }
    } finally {
      finished = true;
    }
    const all = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const c of chunks) {
      all.set(c, at);
      at += c.length;
    }
    return new TextDecoder().decode(all);
  };
  const text = () => (body ??= readText());
  return {
    status: head.status,
    ok: head.status >= 200 && head.status <= 299,
    headers: { get: (name) => headers.get(name.toLowerCase()) ?? null },
    text,
    json: async () => JSON.parse(await text()) as unknown,
  };
}
