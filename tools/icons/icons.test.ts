import { readFileSync, writeFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { glyphCodes, glyphNames } from '../../src/ui/icons/glyph-names';
import { allGlyphs } from './glyphs';
import { strokeOutline } from './stroke';

const outlinesFile = new URL('../../src/ui/icons/glyph-outlines.ts', import.meta.url);

function outlinesSource(): string {
  const glyphs = allGlyphs();
  const soundOff = glyphs.find((g) => g.name === 'sound-off')!.paths;
  const microphone = glyphs.find((g) => g.name === 'microphone')!.paths[0]!;
  return (
    '// Generated from tools/icons (UPDATE_OUTLINES=1 npx vitest run tools/icons); do not edit.\n' +
    '// The glyph outlines that vector icons reuse: sound-off (its "off" mark, then its speaker)\n' +
    '// and the whole microphone, in the 1,024-unit em with y downwards.\n' +
    `export const soundOffOutlines: readonly string[] = ${JSON.stringify(soundOff)};\n` +
    `export const microphoneOutline = ${JSON.stringify(microphone)};\n`
  );
}

describe('icon font glyphs', () => {
  it('puts the 81 names on their code points', () => {
    expect(glyphNames).toHaveLength(81);
    expect(glyphCodes.get('edit')).toBe(0xe900);
    expect(glyphCodes.get('sound-off')).toBe(0xe929);
    expect(glyphCodes.get('user')).toBe(0xe93d);
    expect(glyphCodes.get('android')).toBe(0xe94b);
    expect(glyphCodes.get('arrow-down')).toBe(0xe950);
    expect(glyphCodes.get('notif')).toBe(0xe954);
  });

  it('draws every glyph and gives user its wider advance', () => {
    const glyphs = allGlyphs();
    for (const g of glyphs) expect(g.paths.join(''), g.name).toMatch(/^M/);
    expect(glyphs.find((g) => g.name === 'user')!.advance).toBe(1034);
    expect(glyphs.find((g) => g.name === 'sound-off')!.paths).toHaveLength(2);
  });

  it('keeps the reused outlines in step with the font', () => {
    const fresh = outlinesSource();
    if (process.env.UPDATE_OUTLINES) writeFileSync(outlinesFile, fresh);
    expect(readFileSync(outlinesFile, 'utf8')).toBe(fresh);
  });
});

describe('strokeOutline', () => {
  it.each([
    ['a dot', 'M100 100h0', 1],
    ['an open line', 'M0 0L100 0', 1],
    ['a corner splits into two runs', 'M0 0H100V100', 2],
    ['a circle becomes a ring', 'M0 100a100 100 0 1 0 200 0a100 100 0 1 0 -200 0Z', 2],
  ])('%s', (_name, d, contours) => {
    expect(strokeOutline(d, 64).match(/M/g)).toHaveLength(contours);
  });
});
