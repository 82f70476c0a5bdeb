// The icon font's glyph names in code-point order: the first 76 from U+E900, the last five
// from U+E950 (U+E94C to U+E94F are unassigned).
export const glyphNames = [
  'edit', 'add-circle', 'arrow-up-dw', 'artist', 'audio', 'backward', 'bullet', 'close',
  'song', 'dislike', 'expand', 'flag', 'heart', 'forward', 'globe', 'grid',
  'list', 'loop', 'warning', 'microphone', 'minus-circle', 'minimize', 'musical-box', 'chevron-dw',
  'chevron-lt', 'chevron-rt', 'chevron-lg-dw', 'paragraph', 'pause', 'photo', 'play', 'arrow-dw',
  'check-fill', 'plus', 'random', 'save-add', 'save-minus', 'save', 'search', 'share',
  'share-community', 'sound-off', 'check', 'trend', 'heart-fill', 'video', 'home-fill', 'home',
  'library-fill', 'library', 'pause-lg', 'play-lg', 'search-lg-fill', 'search-lg', 'info', 'logout',
  'sort', 'question', 'refresh', 'setting', 'star', 'user', 'private', 'repeat-once',
  'dislike-fill', 'shield', 'categories-fill', 'categories', 'download', 'empty-circle', 'languages', 'users',
  'link', 'tv', 'mobile', 'android',
  'arrow-down', 'arrow-up', 'bell', 'minus', 'notif',
] as const;

export type GlyphName = (typeof glyphNames)[number];

export function codePointOf(index: number): number {
  return index < 76 ? 0xe900 + index : 0xe950 + (index - 76);
}

/** Glyph name → code point. */
export const glyphCodes: ReadonlyMap<string, number> = new Map(glyphNames.map((name, i) => [name, codePointOf(i)]));
