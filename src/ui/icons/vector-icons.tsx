import type { ReactNode } from 'react';
import { microphoneOutline, soundOffOutlines } from './glyph-outlines';

// Elements of the vector icons. A stroked element switches its fill off, a filled one its
// stroke; one that is both keeps both, which rounds its corners.
const S = { fill: 'none' } as const;
const F = { stroke: 'none' } as const;

const arcs = ['M646 406a150 150 0 0 1 0 212', 'M738 314a280 280 0 0 1 0 396', 'M830 222a410 410 0 0 1 0 580'];
const speaker = <path key="speaker" d={soundOffOutlines[1]} {...F} />;
const volume = (n: number) => [speaker, ...arcs.slice(0, n).map((d) => <path key={d} d={d} {...S} />)];

// An open ring (outer radius 245.333, inner 181.333, centre 512,523) from 12 o'clock clockwise
// to 9 o'clock with a round end, and an arrowhead on the 12 o'clock end pointing left.
const retryPath =
  'M512 277.667A245.333 245.333 0 1 1 266.667 523A32 32 0 0 1 330.667 523A181.333 181.333 0 1 0 512 341.667' +
  'L512 405.667L380 330L512 213.667Z';

export const vectorIcons: Readonly<Record<string, ReactNode>> = {
  'volume-off': soundOffOutlines.map((d, i) => <path key={i} d={d} {...F} />),
  'volume-low': volume(1),
  'volume-mid': volume(2),
  'volume-high': volume(3),
  retry: <path d={retryPath} {...F} />,
  fullscreen: <path d="M160 384V160h224M640 160h224v224M864 640v224H640M384 864H160V640" {...S} />,
  'fullscreen-exit': <path d="M384 160v224H160M864 384H640V160M640 864V640h224M160 640h224v224" {...S} />,
  'play-solid': <path d="M312 224L792 512L312 800Z" />,
  'microphone-synced': [
    <path key="m" d={microphoneOutline} {...F} />,
    <circle key="c" cx={832} cy={832} r={160} {...S} />,
    <path key="h" d="M832 749v83l61 38" {...S} />,
  ],
  clock: [<circle key="c" cx={512} cy={512} r={368} {...S} />, <path key="h" d="M512 304v224l144 96" {...S} />],
  pin: <path d="M352 160h320M416 160l-32 272-112 112v64h480v-64L640 432l-32-272M512 608v256" {...S} />,
  'open-app': [
    <path key="a" d="M448 192H256q-96 0-96 96v480q0 96 96 96h480q96 0 96-96V576" {...S} />,
    <path key="b" d="M576 448L864 160M640 160h224v224" {...S} />,
  ],
  image: [
    <rect key="r" x={128} y={192} width={768} height={640} rx={112} {...S} />,
    <circle key="c" cx={384} cy={400} r={64} {...S} />,
    <path key="p" d="M128 704l224-208 176 160 128-112 240 208" {...S} />,
  ],
  ambient: [
    <rect key="r" x={128} y={160} width={768} height={560} rx={96} {...S} />,
    <path key="p" d="M512 720v144M352 864h320" {...S} />,
    <path key="s1" d="M432 296q20 104 120 124q-100 20-120 124q-20-104-120-124q100-20 120-124z" {...F} />,
    <path key="s2" d="M640 264q10 52 60 62q-50 10-60 62q-10-52-60-62q50-10 60-62z" {...F} />,
  ],
  keyboard: [
    <rect key="r" x={128} y={224} width={768} height={576} rx={112} {...S} />,
    <path key="p" d="M320 400h0M448 400h0M576 400h0M704 400h0M320 528h0M448 528h0M576 528h0M704 528h0M384 656h256" {...S} />,
  ],
  trash: <path d="M192 288h640M400 288v-48q0-80 80-80h64q80 0 80 80v48M272 288l40 512q8 96 104 96h192q96 0 104-96l40-512M432 464v256M592 464v256" {...S} />,
  'close-circle': [<circle key="c" cx={512} cy={512} r={368} {...S} />, <path key="p" d="M400 400l224 224M624 400L400 624" {...S} />],
  'list-remove': <path d="M160 288h576M160 512h448M160 736h288M640 640l192 192M832 640L640 832" {...S} />,
  'user-add': [<circle key="c" cx={448} cy={336} r={176} {...S} />, <path key="p" d="M160 864q0-256 288-256q72 0 128 16M768 640v224M656 752h224" {...S} />],
  'user-remove': [<circle key="c" cx={448} cy={336} r={176} {...S} />, <path key="p" d="M160 864q0-256 288-256q72 0 128 16M656 752h224" {...S} />],
  miniplayer: [
    <rect key="o" x={128} y={160} width={768} height={704} rx={128} {...S} />,
    <rect key="i" x={512} y={560} width={288} height={208} rx={48} {...F} />,
  ],
};
