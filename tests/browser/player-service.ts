// A small stand-in of the streaming service for the player's browser tests, mounted on the
// page server (same origin, so the pages' policy admits it): track records, history and
// statistics posts under the API and site paths, and audio with byte ranges that can be told
// to refuse (403), serve a page instead of audio, or stall part-way.
import type { IncomingMessage, ServerResponse } from 'node:http';

/** A mono 16-bit PCM WAV of `seconds` of a quiet tone, 16 KB per second at 8 kHz. */
export function makeWav(seconds: number, rate = 8000): Buffer {
  const samples = Math.round(seconds * rate);
  const b = Buffer.alloc(44 + samples * 2);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + samples * 2, 4);
  b.write('WAVE', 8);
  b.write('fmt ', 12);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) b.writeInt16LE(Math.round(1500 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return b;
}

export interface MediaBehaviour {
  /** Answer with this status and no audio. */
  status?: number;
  /** Answer 200 with an HTML page. */
  page?: boolean;
  /** Send the file up to this byte offset, then hold the connection open without more data. */
  stallAfter?: number;
}

export interface SeenRequest {
  method: string;
  path: string;
  search: string;
  range: string | undefined;
  authorization: string | undefined;
  body: unknown;
}

type RecordAnswer = { status: number; body?: unknown };

export class FakeService {
  readonly requests: SeenRequest[] = [];
  /** Audio files by name, served at /media/<name>. */
  readonly files = new Map<string, Buffer>();
  /** By the media address's path and query ("/media/a.wav?sig=old"). */
  readonly media = new Map<string, MediaBehaviour>();
  /** GET tracks/<id>: the answer for the n-th request of that id (0-based). */
  readonly records = new Map<string, (n: number) => RecordAnswer>();
  readonly #held = new Set<ServerResponse>();
  readonly #recordCalls = new Map<string, number>();

  /** Requests to paths beginning with `prefix`. */
  to(prefix: string, method?: string): SeenRequest[] {
    return this.requests.filter((r) => r.path.startsWith(prefix) && (method === undefined || r.method === method));
  }

  reset(): void {
    this.requests.length = 0;
    this.media.clear();
    this.records.clear();
    this.#recordCalls.clear();
    this.releaseHeld();
  }

  /** Ends every held (stalled) response. */
  releaseHeld(): void {
    for (const res of this.#held) res.destroy();
    this.#held.clear();
  }

  /** Mounted on the page server: true when the request was for the service. */
  handle = (req: IncomingMessage, res: ServerResponse): boolean => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    const isService = url.pathname.startsWith('/api/') || url.pathname.startsWith('/external/') || url.pathname.startsWith('/media/');
    if (!isService) return false;
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      let body: unknown;
      try {
        body = text === '' ? undefined : JSON.parse(text);
      } catch {
        body = text;
      }
      this.requests.push({
        method: req.method ?? 'GET',
        path: url.pathname,
        search: url.search,
        range: req.headers.range,
        authorization: req.headers.authorization,
        body,
      });
      if (url.pathname.startsWith('/media/')) this.#media(url, req, res);
      else this.#api(url, req.method ?? 'GET', res);
    });
    return true;
  };

  #json(res: ServerResponse, status: number, body: unknown): void {
    res.writeHead(status, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
    res.end(body === undefined ? '' : JSON.stringify(body));
  }

  #api(url: URL, method: string, res: ServerResponse): void {
    const track = /^\/api\/v1\/tracks\/([^/]+)$/.exec(url.pathname);
    if (track && method === 'GET') {
      const id = decodeURIComponent(track[1]!);
      const n = this.#recordCalls.get(id) ?? 0;
      this.#recordCalls.set(id, n + 1);
      const answer = this.records.get(id)?.(n) ?? { status: 404, body: { message: 'not here' } };
      return this.#json(res, answer.status, answer.body);
    }
    if (/^\/api\/v1\/tracks\/[^/]+\/similar$/.test(url.pathname)) return this.#json(res, 200, { data: [], page: 1, has_next_page: false });
    if (method === 'POST' && (/^\/api\/v1\/tracks\/[^/]+\/add-to-history$/.test(url.pathname) || url.pathname.startsWith('/external/visitpost/'))) {
      return this.#json(res, 200, {});
    }
    this.#json(res, 404, {});
  }

  #media(url: URL, req: IncomingMessage, res: ServerResponse): void {
    const behaviour = this.media.get(url.pathname + url.search) ?? {};
    const file = this.files.get(decodeURIComponent(url.pathname.slice('/media/'.length)));
    if (behaviour.status !== undefined || !file) {
      res.writeHead(behaviour.status ?? 404, { 'Content-Type': 'text/plain' });
      res.end('no');
      return;
    }
    if (behaviour.page) {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end('<!doctype html><html><body><h1>Sign in to continue</h1></body></html>');
      return;
    }
    const m = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
    const start = m ? Number(m[1]) : 0;
    const end = m && m[2] ? Math.min(Number(m[2]), file.length - 1) : file.length - 1;
    if (start >= file.length) {
      res.writeHead(416, { 'Content-Range': `bytes */${file.length}` });
      res.end();
      return;
    }
    const headers: Record<string, string> = {
      'Content-Type': 'audio/wav',
      'Accept-Ranges': 'bytes',
      'Cache-Control': 'no-store',
      'Content-Length': String(end - start + 1),
    };
    if (m) headers['Content-Range'] = `bytes ${start}-${end}/${file.length}`;
    res.writeHead(m ? 206 : 200, headers);
    // A player that seeks drops connections: a broken pipe is normal here.
    res.on('error', () => undefined);
    if (behaviour.stallAfter !== undefined && end >= behaviour.stallAfter) {
      if (start < behaviour.stallAfter) res.write(file.subarray(start, behaviour.stallAfter));
      this.#held.add(res);
      res.on('close', () => this.#held.delete(res));
      return;
    }
    res.end(file.subarray(start, end + 1));
  }
}
