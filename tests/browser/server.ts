// Serves the built pages the way the shell does: the same fallbacks to index.html, the same
// content-security policy with a fresh style nonce and the hashes of the seven script files.
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join } from 'node:path';

export const webRoot = new URL('../../build/web/', import.meta.url).pathname;
export const fixturesRoot = new URL('../../build/web-fixtures/', import.meta.url).pathname;
export const playerFixtureRoot = new URL('../../build/web-player/', import.meta.url).pathname;
export const STYLE_NONCE_PLACEHOLDER = '__STYLE_NONCE__';

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.ttf': 'font/ttf',
  '.png': 'image/png',
  '.webp': 'image/webp',
};

export function listBuiltFiles(dir = webRoot, prefix = ''): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    return statSync(full).isDirectory() ? listBuiltFiles(full, `${prefix}${name}/`) : [`${prefix}${name}`];
  });
}

function scriptHashes(root: string): string[] {
  return listBuiltFiles(root)
    .filter((f) => f.endsWith('.js'))
    .map((f) => `'sha256-${createHash('sha256').update(readFileSync(join(root, f))).digest('base64')}'`)
    .sort();
}

export function policy(nonce: string, hashes: string[]): string {
  return [
    "default-src 'self'",
    `script-src 'self' ${hashes.join(' ')}`,
    `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'`,
    "font-src 'self' data:",
    "img-src 'self' data: blob: http://trx.localhost",
    "media-src 'self' blob: http://trx.localhost",
    "connect-src 'self' ipc: http://ipc.localhost",
    "worker-src 'self' blob:",
    "frame-src 'none'",
    "object-src 'none'",
    "base-uri 'none'",
  ].join('; ');
}

function resolvePath(root: string, urlPath: string): string | undefined {
  let path = decodeURIComponent(urlPath.split('?')[0]!).replace(/^\/+/, '');
  if (path.endsWith('/')) path = path.slice(0, -1);
  if (path === '') path = 'index.html';
  const candidates = [path, `${path}.html`, `${path}/index.html`, 'index.html'];
  for (const c of candidates) {
    const full = join(root, c);
    if (full.startsWith(root) && existsSync(full) && statSync(full).isFile()) return full;
  }
  return undefined;
}

export interface PageServer {
  url: string;
  nonces: string[];
  close(): Promise<void>;
}

/** Answers a request itself (a test's stand-in service) and says so, or leaves it to the pages. */
export type RouteHandler = (req: IncomingMessage, res: ServerResponse) => boolean;

export async function startPageServer(root = webRoot, routes?: RouteHandler): Promise<PageServer> {
  const hashes = scriptHashes(root);
  const nonces: string[] = [];
  const server: Server = createServer((req, res) => {
    if (routes?.(req, res)) return;
    const file = resolvePath(root, req.url ?? '/');
    if (!file) {
      // The components page has no fallback page: answer the favicon with nothing.
      res.writeHead(204).end();
      return;
    }
    const ext = extname(file);
    let body: Buffer | string = readFileSync(file);
    const headers: Record<string, string> = { 'Content-Type': types[ext] ?? 'application/octet-stream' };
    if (ext === '.html') {
      const nonce = randomBytes(16).toString('base64url');
      nonces.push(nonce);
      body = body.toString('utf8').replaceAll(STYLE_NONCE_PLACEHOLDER, nonce);
      headers['Content-Security-Policy'] = policy(nonce, hashes);
    }
    res.writeHead(200, headers);
    res.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    nonces,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        // Held media responses and keep-alive sockets would keep the server open.
        server.closeAllConnections();
      }),
  };
}
