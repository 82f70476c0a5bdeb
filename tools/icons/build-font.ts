// Builds the icon font (TrueType, 1,024 units per em, ascent 960, descent -64) from glyphs.ts.
import { createRequire } from 'node:module';
import svgpath from 'svgpath';
import { allGlyphs } from './glyphs.ts';

const require = createRequire(import.meta.url);
const svg2ttf = require('svg2ttf') as (svg: string, options?: { ts?: number; version?: string }) => { buffer: Uint8Array };

const ASCENT = 960;

export function buildIconFont(): Uint8Array {
  const glyphs = allGlyphs()
    .map((g) => {
      // Font outlines run y upwards from the baseline: flip the drawing about the em box.
      const d = svgpath(g.paths.join('')).scale(1, -1).translate(0, ASCENT).round(1).toString();
      return `<glyph unicode="&#x${g.code.toString(16)};" horiz-adv-x="${g.advance}" d="${d}"/>`;
    })
    .join('');
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg"><defs><font id="icomoon" horiz-adv-x="1024">' +
    '<font-face font-family="icomoon" font-weight="400" units-per-em="1024" ascent="960" descent="-64"/>' +
    '<missing-glyph horiz-adv-x="1024"/><glyph unicode="&#x20;" horiz-adv-x="512" d=""/>' +
    glyphs +
    '</font></defs></svg>';
  // A fixed time stamp keeps the file, and so its content tag, stable between builds.
  return svg2ttf(svg, { ts: 0, version: 'Version 1.0' }).buffer;
}
