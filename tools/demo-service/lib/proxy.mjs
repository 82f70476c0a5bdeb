// The HTTP CONNECT proxy through which the client reaches the demo hosts: a tunnel to a demo
// host name on port 443 leads to that host's TLS listener on loopback; any other destination is
// refused, so a demo build cannot reach the outside world through it.

import { createServer } from 'node:http';
import { connect } from 'node:net';

/**
 * @param {{ports: Map<string, number>, refuses: (host: string) => boolean, log: (m: string) => void}} o
 * @returns {Promise<{port: number, close: () => Promise<void>}>}
 */
export async function startProxy(o) {
  /** @type {Set<import('node:stream').Duplex>} */
  const sockets = new Set();
  const server = createServer((_req, res) => {
    // Plain proxied requests are not needed: every demo host speaks https.
    res.writeHead(403, { 'content-type': 'text/plain', connection: 'close' });
    res.end('only CONNECT to a demo host is allowed\n');
  });

  server.on('connect', (req, client, head) => {
    sockets.add(client);
    client.on('close', () => sockets.delete(client));
    client.on('error', () => client.destroy());
    const m = /^([a-z0-9.-]+):(\d+)$/i.exec(req.url ?? '');
    const host = m?.[1]?.toLowerCase() ?? '';
    const port = o.ports.get(host);
    if (!m || m[2] !== '443' || port === undefined) {
      o.log(`proxy: refused CONNECT ${req.url}`);
      client.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
      return;
    }
    if (o.refuses(host)) {
      client.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
      return;
    }
    const upstream = connect(port, '127.0.0.1', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    sockets.add(upstream);
    upstream.on('close', () => { sockets.delete(upstream); client.destroy(); });
    upstream.on('error', () => client.destroy());
    client.on('close', () => upstream.destroy());
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(undefined));
  });
  const addr = /** @type {import('node:net').AddressInfo} */ (server.address());
  return {
    port: addr.port,
    close: () => new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      server.close(() => resolve());
      server.closeAllConnections();
    }),
  };
}
