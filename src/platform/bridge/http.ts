// The shell's HTTP client for pages, behind the shape of the web's `fetch`: requests leave
// through the native client (whose permission set limits the hosts), never through the web
// view's own network stack. Command protocol: native/shell/include/shell/http_client.hpp.
import { invoke } from './core';

export type HttpBody = string | Uint8Array | ArrayBuffer | FormData | URLSearchParams | Blob;

export interface HttpInit {
  method?: string;
  headers?: HeadersInit;
  body?: HttpBody | null;
  /** Aborting cancels the request, or the body once the head has arrived. */
  signal?: AbortSignal | null;
}

type NativeBody =
  | { text: string }
  | { base64: string }
  | { form: Array<{ name: string; value: string } | { name: string; base64: string; filename?: string; type?: string }> };

interface NativeHead {
  status: number;
  statusText: string;
  headers: Array<[string, string]>;
  url: string;
  redirected: boolean;
  body?: { data: string; done: boolean };
  bodyUrl?: string;
}

interface NativePiece {
  data: string;
  done: boolean;
}

// Statuses whose answers carry no body (the Response constructor refuses one).
const NULL_BODY = new Set([101, 103, 204, 205, 304]);

type Base64Codec = {
  fromBase64?: (text: string) => Uint8Array;
};

function fromBase64(text: string): Uint8Array {
  const native = (Uint8Array as unknown as Base64Codec).fromBase64;
  if (native) return native(text);
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) out[i] = binary.charCodeAt(i);
  return out;
}

function toBase64(bytes: Uint8Array): string {
  const native = (bytes as unknown as { toBase64?: () => string }).toBase64;
  if (native) return native.call(bytes);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    binary += String.fromCharCode(...bytes.subarray(i, Math.min(bytes.length, i + 0x8000)));
  return btoa(binary);
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

/** What the native side failed with, as the web's fetch reports a network failure. */
function networkError(cause: unknown): TypeError {
  return new TypeError(typeof cause === 'string' ? cause : String(cause), { cause });
}

async function nativeBody(body: HttpBody, headers: Headers): Promise<NativeBody> {
  const typed = (type: string) => {
    if (!headers.has('content-type')) headers.set('content-type', type);
  };
  if (typeof body === 'string') {
    typed('text/plain;charset=UTF-8');
    return { text: body };
  }
  if (body instanceof URLSearchParams) {
    typed('application/x-www-form-urlencoded;charset=UTF-8');
    return { text: body.toString() };
  }
  if (body instanceof FormData) {
    // The multipart type carries a boundary only the native side knows.
    headers.delete('content-type');
    const form: Extract<NativeBody, { form: unknown }>['form'] = [];
    for (const [name, value] of body.entries()) {
      if (typeof value === 'string') {
        form.push({ name, value });
      } else {
        form.push({
          name,
          base64: toBase64(new Uint8Array(await value.arrayBuffer())),
          filename: value.name || 'blob',
          ...(value.type ? { type: value.type } : {}),
        });
      }
    }
    return { form };
  }
  if (body instanceof Blob) {
    if (body.type) typed(body.type);
    return { base64: toBase64(new Uint8Array(await body.arrayBuffer())) };
  }
  const bytes = body instanceof ArrayBuffer ? new Uint8Array(body) : body;
  return { base64: toBase64(bytes) };
}

// Cancels a native body that its page dropped unread.
const unread = new FinalizationRegistry<number>((rid) => {
  invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => undefined);
});

// The body still open on the native side, as a stream: read through the shell's body
// address when it serves one (bytes with no JSON in between), else piece by piece.
function bodyStream(rid: number, head: NativeHead, signal: AbortSignal | null | undefined, token: object) {
  const fetching = new AbortController();
  let reader: ReadableStreamDefaultReader<Uint8Array> | null = null;
  let open = true;
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const close = () => {
    open = false;
    unread.unregister(token);
    signal?.removeEventListener('abort', onAbort);
  };
  const cancelNative = () => {
    if (!open) return;
    close();
    fetching.abort();
    invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => undefined);
  };
  const onAbort = () => {
    if (!open) return;
    const reason = abortReason(signal!);
    cancelNative();
    controller.error(reason);
  };
  signal?.addEventListener('abort', onAbort, { once: true });
  return new ReadableStream<Uint8Array>({
    start(c) {
      controller = c;
    },
    async pull(c) {
      try {
        if (head.bodyUrl) {
          reader ??= (await globalThis.fetch(head.bodyUrl, { signal: fetching.signal })).body!.getReader();
          const { done, value } = await reader.read();
          if (!open) return;
          if (done) {
            close();
            c.close();
          } else {
            c.enqueue(value);
          }
          return;
        }
        const piece = await invoke<NativePiece>('plugin:http|fetch_read_body', { rid });
        if (!open) return;
        if (piece.data) c.enqueue(fromBase64(piece.data));
        if (piece.done) {
          close();
          c.close();
        }
      } catch (err) {
        if (!open) return;
        close();
        c.error(networkError(err));
      }
    },
    cancel() {
      cancelNative();
    },
  });
}

/**
 * Fetches through the shell's HTTP client. Resolves with a web `Response` once the head has
 * arrived (its `url` and `redirected` are the native client's); rejects with a `TypeError`
 * carrying the shell's text on a refused address or a network failure, and with the signal's
 * reason when aborted.
 */
export async function fetch(input: string | URL, init: HttpInit = {}): Promise<Response> {
  const signal = init.signal;
  if (signal?.aborted) throw abortReason(signal);
  const method = init.method ?? 'GET';
  const headers = new Headers(init.headers);
  const body = init.body == null ? null : await nativeBody(init.body, headers);
  const args: Record<string, unknown> = { method, url: String(input), headers: [...headers.entries()] };
  if (body) args.body = body;

  let rid: number;
  try {
    rid = await invoke<number>('plugin:http|fetch', args);
  } catch (err) {
    throw networkError(err);
  }
  const cancel = () => invoke('plugin:http|fetch_cancel', { rid }).catch(() => undefined);
  if (signal?.aborted) {
    void cancel();
    throw abortReason(signal);
  }

  let head: NativeHead;
  let onAbort: (() => void) | undefined;
  try {
    head = await new Promise<NativeHead>((resolve, reject) => {
      onAbort = () => {
        void cancel();
        reject(abortReason(signal!));
      };
      signal?.addEventListener('abort', onAbort, { once: true });
      invoke<NativeHead>('plugin:http|fetch_send', { rid }).then(resolve, (err) => reject(networkError(err)));
    });
  } finally {
    if (onAbort) signal?.removeEventListener('abort', onAbort);
  }

  const token = {};
  const bodiless = NULL_BODY.has(head.status) || method.toUpperCase() === 'HEAD';
  let stream: Uint8Array | ReadableStream<Uint8Array> | null = null;
  if (head.body) {
    if (head.body.data && !bodiless) stream = fromBase64(head.body.data);
  } else if (bodiless) {
    invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => undefined);
  } else {
    stream = bodyStream(rid, head, signal, token);
  }

  const responseHeaders = new Headers();
  for (const [name, value] of head.headers) {
    try {
      responseHeaders.append(name, value);
    } catch {
      // A value the web's Headers refuses is left out, as a browser would fail only it.
    }
  }
  let response: Response;
  try {
    response = new Response(stream as BodyInit | null, {
      status: head.status,
      statusText: head.statusText.replace(/[^\t\x20-\x7e\x80-\xff]/g, ''),
      headers: responseHeaders,
    });
  } catch (err) {
    if (stream instanceof ReadableStream) void stream.cancel();
    throw networkError(err instanceof Error ? err.message : err);
  }
  Object.defineProperty(response, 'url', { value: head.url });
  Object.defineProperty(response, 'redirected', { value: head.redirected });
  if (stream instanceof ReadableStream) unread.register(response, rid, token);
  return response;
}
