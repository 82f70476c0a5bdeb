// The icon font's glyphs: our names and code points, each drawn from the openly licensed
// (MIT) line icon set in node_modules/@tabler/icons, stroked 64 units wide in a 1,024-unit em.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import svgpath from 'svgpath';
import { strokeOutline } from './stroke.ts';
import { codePointOf, glyphNames, type GlyphName } from '../../src/ui/icons/glyph-names.ts';

export const STROKE = 64;
const SCALE = 1024 / 24;

// name → source icon; "filled:" takes the set's filled variant as it is.
const sources: Record<GlyphName, string> = {
  edit: 'pencil', 'add-circle': 'circle-plus', 'arrow-up-dw': 'arrows-sort', artist: 'microphone-2',
  audio: 'headphones', backward: 'player-track-prev', bullet: 'point', close: 'x',
  song: 'music', dislike: 'thumb-down', expand: 'arrows-maximize', flag: 'flag',
  heart: 'heart', forward: 'player-track-next', globe: 'world', grid: 'layout-grid',
  list: 'list', loop: 'repeat', warning: 'alert-triangle', microphone: 'microphone',
  'minus-circle': 'circle-minus', minimize: 'arrows-minimize', 'musical-box': 'playlist', 'chevron-dw': 'chevron-down',
  'chevron-lt': 'chevron-left', 'chevron-rt': 'chevron-right', 'chevron-lg-dw': 'chevron-compact-down', paragraph: 'align-justified',
  pause: 'player-pause', photo: 'photo', play: 'player-play', 'arrow-dw': 'arrow-down',
  'check-fill': 'filled:circle-check', plus: 'plus', random: 'arrows-shuffle', 'save-add': 'playlist-add',
  'save-minus': 'playlist-x', save: 'bookmark', search: 'search', share: 'share',
  'share-community': 'users-group', 'sound-off': 'volume-3', check: 'check', trend: 'trending-up',
  'heart-fill': 'filled:heart', video: 'video', 'home-fill': 'filled:home', home: 'home',
  'library-fill': 'filled:library', library: 'books', 'pause-lg': 'filled:player-pause', 'play-lg': 'filled:player-play',
  'search-lg-fill': 'filled:zoom', 'search-lg': 'zoom', info: 'info-circle', logout: 'logout',
  sort: 'sort-descending', question: 'help-circle', refresh: 'refresh', setting: 'settings',
  star: 'star', user: 'user', private: 'lock', 'repeat-once': 'repeat-once',
  'dislike-fill': 'filled:thumb-down', shield: 'shield', 'categories-fill': 'filled:category', categories: 'category',
  download: 'download', 'empty-circle': 'circle', languages: 'language', users: 'users',
  link: 'link', tv: 'device-tv', mobile: 'device-mobile', android: 'brand-android',
  'arrow-down': 'arrow-narrow-down', 'arrow-up': 'arrow-narrow-up', bell: 'bell', minus: 'minus',
  notif: 'bell-ringing',
};

type IconNode = [string, Record<string, string>];
let outlineSet: Record<string, IconNode[]> | undefined;
let filledSet: Record<string, IconNode[]> | undefined;

function nodeToPath([tag, a]: IconNode): string {
  const n = (k: string) => Number(a[k] ?? 0);
  switch (tag) {
    case 'path':
      return a.d ?? '';
    case 'circle': {
      const [cx, cy, r] = [n('cx'), n('cy'), n('r')];
      return `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0Z`;
    }
    case 'ellipse': {
      const [cx, cy, rx, ry] = [n('cx'), n('cy'), n('rx'), n('ry')];
      return `M${cx - rx} ${cy}a${rx} ${ry} 0 1 0 ${2 * rx} 0a${rx} ${ry} 0 1 0 ${-2 * rx} 0Z`;
    }
    case 'line':
      return `M${n('x1')} ${n('y1')}L${n('x2')} ${n('y2')}`;
    case 'rect': {
      const [x, y, w, h] = [n('x'), n('y'), n('width'), n('height')];
      const r = Math.min(n('rx') || n('ry'), w / 2, h / 2);
      if (!r) return `M${x} ${y}h${w}v${h}h${-w}Z`;
      return `M${x + r} ${y}h${w - 2 * r}a${r} ${r} 0 0 1 ${r} ${r}v${h - 2 * r}a${r} ${r} 0 0 1 ${-r} ${r}h${-(w - 2 * r)}a${r} ${r} 0 0 1 ${-r} ${-r}v${-(h - 2 * r)}a${r} ${r} 0 0 1 ${r} ${-r}Z`;
    }
    case 'polyline':
    case 'polygon': {
      const pts = (a.points ?? '').trim().split(/[\s,]+/);
      let d = '';
      for (let i = 0; i + 1 < pts.length; i += 2) d += `${i ? 'L' : 'M'}${pts[i]} ${pts[i + 1]}`;
      return tag === 'polygon' ? d + 'Z' : d;
    }
    default:
      throw new Error(`unsupported icon element ${tag}`);
  }
}

// The package's export map hides its data files, so they are read from the install folder.
function readIconSet(kind: 'outline' | 'filled'): Record<string, IconNode[]> {
  const file = resolve(process.cwd(), 'node_modules/@tabler/icons', `tabler-nodes-${kind}.json`);
  return JSON.parse(readFileSync(file, 'utf8')) as Record<string, IconNode[]>;
}

/**
 * The outlines of one glyph in the 1,024-unit em, y downwards, one path text per element of
 * the source drawing (so "the second outline of sound-off" is its speaker).
 */
export function glyphOutlines(source: string): string[] {
  const filled = source.startsWith('filled:');
  const name = filled ? source.slice(7) : source;
  outlineSet ??= readIconSet('outline');
  filledSet ??= readIconSet('filled');
  const nodes = (filled ? filledSet : outlineSet)[name];
  if (!nodes) throw new Error(`no icon ${source}`);
  return nodes.map((node) => {
    const scaled = svgpath(nodeToPath(node)).scale(SCALE).round(1).toString();
    return filled ? scaled : strokeOutline(scaled, STROKE);
  });
}

/** Every glyph: name, code point, advance and outlines. */
export function allGlyphs(): Array<{ name: string; code: number; advance: number; paths: string[] }> {
  return glyphNames.map((name, i) => {
    let paths = glyphOutlines(sources[name]);
    // The speaker comes second so that the vector icons can reuse it on its own.
    if (name === 'sound-off') paths = [paths[1]!, paths[0]!];
    // The whole microphone is the first outline, reused by microphone-synced.
    if (name === 'microphone') paths = [paths.join('')];
    return { name, code: codePointOf(i), advance: name === 'user' ? 1034 : 1024, paths };
  });
}

