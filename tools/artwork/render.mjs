// Renders the product's own artwork (logos and screen images) from the drawings below into
// src/assets/images with Debian's Chromium. Run by hand after changing a drawing:
//   node tools/artwork/render.mjs
import { chromium } from 'playwright-core';
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const out = fileURLToPath(new URL('../../src/assets/images/', import.meta.url));

// The mark: a disc with three rising bars, the launch screen's equaliser in small.
const mark = (fill, bars) => `
  <circle cx="100" cy="100" r="92" fill="${fill}"/>
  <g fill="${bars}"><rect x="58" y="92" width="18" height="56" rx="9"/><rect x="91" y="52" width="18" height="96" rx="9"/><rect x="124" y="76" width="18" height="72" rx="9"/></g>`;

const drawings = [
  { name: 'logo-night@2x.png', w: 200, h: 200, svg: mark('#E64764', '#121212') },
  { name: 'logo-day@2x.png', w: 200, h: 200, svg: mark('#C72C4F', '#FFFFFF') },
  { name: 'logo-placeholder.png', w: 200, h: 200, svg: mark('#FFFFFF', 'transparent').replace('transparent', '#000') },
  {
    name: 'logo-typo.png', w: 480, h: 120,
    svg: `<g transform="scale(.6) translate(0 0)">${mark('#C72C4F', '#FFFFFF')}</g><text x="140" y="76" font-family="DejaVu Sans" font-weight="bold" font-size="48" fill="#000">Doderi Zirir</text>`,
  },
  {
    name: 'logo-typo-night.png', w: 480, h: 120,
    svg: `<g transform="scale(.6)">${mark('#E64764', '#121212')}</g><text x="140" y="76" font-family="DejaVu Sans" font-weight="bold" font-size="48" fill="#fff">Doderi Zirir</text>`,
  },
  {
    // The sign-in screen's band of artists: a row of portraits in the brand's light, wide
    // enough (1520 × 440) to sit under the card at any window width.
    name: 'login-artists.webp', w: 1520, h: 440,
    svg: `<defs>
        <radialGradient id="glow"><stop offset="0" stop-color="#E64764" stop-opacity=".55"/><stop offset="1" stop-color="#E64764" stop-opacity="0"/></radialGradient>
        <linearGradient id="body" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#3a3a3c"/><stop offset="1" stop-color="#1c1c1e"/></linearGradient>
        <linearGradient id="rim" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#A62440" stop-opacity=".9"/><stop offset=".5" stop-color="#A62440" stop-opacity="0"/></linearGradient>
      </defs>
      ${[[120, 300, .7], [300, 250, .85], [480, 280, .78], [640, 200, 1], [780, 235, .92], [930, 190, 1], [1080, 250, .85], [1240, 280, .78], [1400, 300, .7]]
        .map(([x, top, s]) => {
          const r = 58 * s;
          const head = top + r;
          const shoulders = head + r * 1.25;
          return `<circle cx="${x}" cy="${head + r * 0.6}" r="${r * 2.6}" fill="url(#glow)"/>
            <path d="M${x - r * 2.1} 440 Q${x - r * 2} ${shoulders} ${x} ${shoulders - r * 0.35} Q${x + r * 2} ${shoulders} ${x + r * 2.1} 440Z" fill="url(#body)"/>
            <circle cx="${x}" cy="${head}" r="${r}" fill="url(#body)"/>
            <circle cx="${x}" cy="${head}" r="${r}" fill="url(#rim)"/>`;
        })
        .join('')}`,
  },
  {
    name: 'offline.png', w: 424, h: 400,
    svg: `<g fill="none" stroke="#E64764" stroke-width="20" stroke-linecap="round"><path d="M72 170a200 200 0 0 1 280 0M122 220a130 130 0 0 1 180 0M172 270a60 60 0 0 1 80 0"/><path d="M100 90l224 260" stroke="#A4A4A5"/></g><circle cx="212" cy="320" r="18" fill="#E64764"/>`,
  },
  {
    name: 'success.png', w: 320, h: 320,
    svg: `<circle cx="160" cy="160" r="140" fill="#3DD68C"/><path d="M95 165l45 45 90-95" fill="none" stroke="#121212" stroke-width="24" stroke-linecap="round" stroke-linejoin="round"/>`,
  },
  {
    name: 'update.png', w: 656, h: 334,
    svg: `<rect x="120" y="40" width="416" height="254" rx="28" fill="#292929"/><rect x="150" y="70" width="356" height="194" rx="14" fill="#A62440"/><path d="M328 110v100M283 165l45 45 45-45" fill="none" stroke="#fff" stroke-width="20" stroke-linecap="round" stroke-linejoin="round"/>`,
  },
];

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: process.getuid?.() === 0 ? ['--no-sandbox'] : [] });
const page = await browser.newPage();
for (const d of drawings) {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${d.w}" height="${d.h}" viewBox="0 0 ${d.w} ${d.h}">${d.svg}</svg>`;
  const type = d.name.endsWith('.webp') ? 'image/webp' : 'image/png';
  const dataUrl = await page.evaluate(
    async ({ svg, w, h, type }) => {
      const img = new Image();
      img.src = 'data:image/svg+xml;base64,' + btoa(svg);
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      canvas.getContext('2d').drawImage(img, 0, 0);
      return canvas.toDataURL(type, 0.85);
    },
    { svg, w: d.w, h: d.h, type },
  );
  writeFileSync(out + d.name, Buffer.from(dataUrl.split(',')[1], 'base64'));
}
await browser.close();
