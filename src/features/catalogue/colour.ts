// Hex colour helpers for the curated badge, header washes and the featured card.

export type Rgb = readonly [number, number, number];

const fallback: Rgb = [41, 41, 41];
const hexForm = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i;

/** The channels of a 3- or 6-digit hex colour (with or without "#"); an unreadable one is 41, 41, 41. */
export function parseHex(colour: string | null | undefined): Rgb {
  const digits = typeof colour === 'string' ? hexForm.exec(colour.trim())?.[1] : undefined;
  if (!digits) return fallback;
  const six = digits.length === 3 ? Array.from(digits, (d) => d + d).join('') : digits;
  return [0, 2, 4].map((i) => parseInt(six.slice(i, i + 2), 16)) as unknown as Rgb;
}

/** The colour with "#" when it is 3 or 6 hex digits (with or without "#"), else undefined. */
export function validHex(colour: unknown): string | undefined {
  if (typeof colour !== 'string') return undefined;
  const digits = hexForm.exec(colour.trim())?.[1];
  return digits ? `#${digits}` : undefined;
}

const channel = (v: number) => Math.min(255, Math.max(0, Math.round(v))).toString(16).padStart(2, '0');

/** Each channel round(w·a + (1 − w)·b), clamped to 0-255, as "#" and lower-case hex. */
export function mixHex(a: string, b: string, w: number): string {
  const x = parseHex(a);
  const y = parseHex(b);
  return `#${[0, 1, 2].map((i) => channel(w * x[i]! + (1 - w) * y[i]!)).join('')}`;
}
