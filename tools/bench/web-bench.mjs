// Front-end benchmarks for ./dev bench, on the built pages in build/web:
//   frontend_initial_js_kb: gzip size of the scripts the main page loads before its first
//     paint (the boot script, the entry module and everything it imports statically);
//   main_start_js_kb: gzip size of every script the main page loads before its first screen
//     (the above, the shared core and the main page's module with what they import), as
//     Chromium fetched them;
//   launch_first_paint: the median first paint of the main page in Chromium, served from
//     a server on 127.0.0.1 with the fake native bridge installed;
//   play_start: from `playTracks` to the audio element's first "playing" event (the player
//     engine's page, build/web-player), over a bare audio element given the same address in
//     the same run, each in a fresh page; medians of alternating rounds.
import { readFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const root = new URL('../../build/web/', import.meta.url).pathname;
const html = readFileSync(join(root, 'index.html'), 'utf8');

/** Gzip size (level 9) of the built files, in KB with one decimal. */
const gzipKb = (files) => (files.reduce((sum, f) => sum + gzipSync(readFileSync(join(root, f)), { level: 9 }).length, 0) / 1024).toFixed(1);

function staticImports(file, seen) {
  if (seen.has(file)) return;
  seen.add(file);
  const code = readFileSync(join(root, file), 'utf8');
  const dir = file.includes('/') ? file.slice(0, file.lastIndexOf('/') + 1) : '';
  for (const m of code.matchAll(/(?:^|[;\n])\s*import\s*(?:[^'"()]*?from\s*)?["'](\.\/[^"']+\.js)["']/g)) {
    staticImports(join(dir, m[1]).replace(/^\.\//, ''), seen);
  }
}

const initial = new Set();
for (const m of html.matchAll(/<(?:script[^>]*\ssrc|link[^>]*rel="modulepreload"[^>]*\shref)="\.?\/?([^"]+\.js)"/g)) {
  staticImports(m[1], initial);
}
console.log(`frontend_initial_js_kb value=${gzipKb([...initial])} goal=200`);

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf', '.png': 'image/png', '.webp': 'image/webp' };
const server = createServer((req, res) => {
  const path = decodeURIComponent((req.url ?? '/').split('?')[0]).replace(/^\/+/, '') || 'index.html';
  const file = join(root, path);
  const found = file.startsWith(root) && existsSync(file) && !file.endsWith('/');
  const body = readFileSync(found ? file : join(root, 'index.html'));
  res.writeHead(200, { 'Content-Type': types[extname(found ? file : 'x.html')] ?? 'application/octet-stream' });
  res.end(body);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/index.html`;
const fakeBridge = readFileSync(new URL('../../tests/browser/fake-bridge.js', import.meta.url), 'utf8');

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
});
{
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  await context.addInitScript(fakeBridge);
  const page = await context.newPage();
  await page.goto(url);
  // The first screen stands once the root view is mounted and the launch screen has gone.
  await page.waitForSelector('.app-root', { state: 'attached' });
  await page.waitForFunction(() => !document.getElementById('splash'));
  const base = url.slice(0, url.lastIndexOf('/') + 1);
  const scripts = await page.evaluate(
    (prefix) =>
      performance
        .getEntriesByType('resource')
        .map((e) => e.name)
        .filter((n) => n.startsWith(prefix))
        .map((n) => n.slice(prefix.length).split(/[?#]/)[0])
        .filter((n) => n.endsWith('.js')),
    base,
  );
  await context.close();
  if (!scripts.includes('theme-boot.js') || !scripts.some((f) => f.startsWith('assets/main-app-'))) {
    throw new Error(`main page start-up set looks incomplete: ${scripts.join(', ')}`);
  }
  console.log(`main_start_js_kb value=${gzipKb([...new Set(scripts)])} goal=200`);
}

const samples = [];
for (let i = 0; i < 7; i++) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  await context.addInitScript(fakeBridge);
  const page = await context.newPage();
  await page.goto(url);
  const fp = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const read = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-paint');
        const found = read();
        if (found) return resolve(found.startTime);
        new PerformanceObserver(() => {
          const e = read();
          if (e) resolve(e.startTime);
        }).observe({ type: 'paint', buffered: true });
      }),
  );
  samples.push(fp);
  await context.close();
}
await browser.close();
server.close();
samples.sort((a, b) => a - b);
// The first load warms the browser's caches of the engine itself; the median ignores it.
console.log(`launch_first_paint value=${Math.round(samples[Math.floor(samples.length / 2)])} goal=100`);

// ---- play_start ----
{
  const playerRoot = new URL('../../build/web-player/', import.meta.url).pathname;
  const rate = 8000;
  const seconds = 20;
  const wav = Buffer.alloc(44 + seconds * rate * 2);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(wav.length - 8, 4);
  wav.write('WAVE', 8);
  wav.write('fmt ', 12);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(seconds * rate * 2, 40);
  for (let i = 0; i < seconds * rate; i++) wav.writeInt16LE(Math.round(1500 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);

  const record = { id: 'a', type: 'track', title: 'a', duration: seconds, url: '/media/a.wav' };
  const json = (res, body) => {
    res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
    res.end(JSON.stringify(body));
  };
  const media = createServer((req, res) => {
    const path = decodeURIComponent((req.url ?? '/').split('?')[0]);
    if (path === '/media/a.wav') {
      // No caching: every round fetches the file as the first play of a track would.
      const m = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
      const start = m ? Number(m[1]) : 0;
      const end = m && m[2] ? Math.min(Number(m[2]), wav.length - 1) : wav.length - 1;
      const headers = { 'Content-Type': 'audio/wav', 'Accept-Ranges': 'bytes', 'Cache-Control': 'no-store', 'Content-Length': String(end - start + 1) };
      if (m) headers['Content-Range'] = `bytes ${start}-${end}/${wav.length}`;
      res.writeHead(m ? 206 : 200, headers);
      res.on('error', () => undefined);
      res.end(wav.subarray(start, end + 1));
      return;
    }
    if (path === '/api/v1/tracks/a') return json(res, record);
    if (path.startsWith('/api/') || path.startsWith('/external/')) return json(res, { data: [], has_next_page: false });
    const file = join(playerRoot, path.replace(/^\/+/, '') || 'player.html');
    if (!file.startsWith(playerRoot) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise((resolve) => media.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${media.address().port}`;
  const audioBrowser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: [...(process.getuid?.() === 0 ? ['--no-sandbox'] : []), '--autoplay-policy=no-user-gesture-required'],
  });
  const round = async (engine) => {
    const context = await audioBrowser.newContext();
    await context.addInitScript(fakeBridge);
    const page = await context.newPage();
    await page.goto(`${origin}/player.html`);
    await page.waitForFunction(() => '__player' in window);
    const ms = await page.evaluate(
      ({ useEngine, track, url }) =>
        new Promise((resolve, reject) => {
          const p = window.__player;
          const audio = useEngine ? p.audio : new Audio();
          const t0 = performance.now();
          audio.addEventListener('playing', () => resolve(performance.now() - t0), { once: true });
          audio.addEventListener('error', () => reject(new Error('audio failed')), { once: true });
          if (useEngine) {
            p.ops().playTracks([track], 0, { type: 'playlist', id: 'bench' });
          } else {
            audio.src = url;
            audio.play().catch(reject);
          }
        }),
      { useEngine: engine, track: record, url: `${origin}${record.url}` },
    );
    await context.close();
    return ms;
  };
  const engineMs = [];
  const bareMs = [];
  // Rounds of tens of milliseconds on a shared machine: many of them, alternating, medians.
  for (let i = 0; i < 15; i++) {
    if (i % 2 === 0) {
      engineMs.push(await round(true));
      bareMs.push(await round(false));
    } else {
      bareMs.push(await round(false));
      engineMs.push(await round(true));
    }
  }
  await audioBrowser.close();
  media.close();
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  if (process.env.BENCH_VERBOSE) console.log({ engineMs, bareMs });
  console.log(`play_start ratio=${(median(engineMs) / median(bareMs)).toFixed(2)} goal=1.3`);
}
