// list_scroll_frame_ms: the 95th percentile frame time, in Chromium, while a 5,000-track
// VirtualList (the catalogue fixture page, built into build/web-fixtures) scrolls from its top
// to its end by three rows per frame (168 px: about 10,000 px a second at 60 frames a second,
// a fast fling), so that every frame brings new rows into view. The browser runs without its frame-rate limit, so each
// frame comes as soon as the previous one is done and its time is the work that frame cost
// (script, style, layout, paint) rather than the display's refresh interval.
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join } from 'node:path';
import { chromium } from 'playwright-core';

const root = new URL('../../build/web-fixtures/', import.meta.url).pathname;
const covers = new URL('../../build/demo/covers/', import.meta.url).pathname;
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf', '.png': 'image/png', '.webp': 'image/webp', '.jpg': 'image/jpeg' };

const server = createServer((req, res) => {
  const path = decodeURIComponent((req.url ?? '/').split('?')[0]).replace(/^\/+/, '');
  const file = path.startsWith('demo-covers/') ? join(covers, path.slice('demo-covers/'.length)) : join(root, path);
  if (!(file.startsWith(root) || file.startsWith(covers)) || !existsSync(file) || file.endsWith('/')) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/catalogue.html?view=list`;
const fakeBridge = readFileSync(new URL('../../tests/browser/fake-bridge.js', import.meta.url), 'utf8');

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--disable-frame-rate-limit', '--disable-gpu-vsync', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
await context.addInitScript(fakeBridge);
const page = await context.newPage();
await page.goto(url);
await page.waitForSelector('.track-row');
await page.evaluate(() => document.fonts.ready);

const frames = await page.evaluate(
  () =>
    new Promise((resolve) => {
      const pane = document.getElementById('pane');
      const step = 3 * 56;
      const warmUp = 30;
      // Read once: reading the position back after each write would force a layout inside
      // the frame callback, which a wheel or a scroll bar never does.
      const end = pane.scrollHeight - pane.clientHeight;
      const times = [];
      let last = 0;
      let n = 0;
      let at = pane.scrollTop;
      const frame = (now) => {
        if (n > warmUp) times.push(now - last);
        last = now;
        n++;
        if (at >= end) {
          resolve(times);
          return;
        }
        at = Math.min(end, at + step);
        pane.scrollTop = at;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    }),
);
await browser.close();
server.close();

if (frames.length < 1000) throw new Error(`list scrolled in only ${frames.length} frames`);
frames.sort((a, b) => a - b);
const p95 = frames[Math.min(frames.length - 1, Math.ceil(frames.length * 0.95) - 1)];
console.log(`list_scroll_frame_ms value=${p95.toFixed(1)} goal=16.7`);
