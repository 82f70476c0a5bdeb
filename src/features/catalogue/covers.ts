// Which picture an entity's cover shows: its own picture, or for playlists a 2 × 2 mosaic of
// track covers; and the curated badge's colours.
import { mixHex, validHex } from './colour';

/** The fields a cover reads; records pass as they are. */
export interface CoverEntity {
  type: string;
  id: string | number;
  image?: unknown;
  images?: unknown;
  image_color?: unknown;
  is_curated?: unknown;
  user?: unknown;
}

export type CoverChoice = { kind: 'mosaic'; images: string[] } | { kind: 'picture'; src: string } | { kind: 'none' };

const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

/** A playlist's `images` without the empty entries. */
function imagesOf(entity: CoverEntity): string[] {
  return Array.isArray(entity.images) ? entity.images.filter((v): v is string => text(v) !== undefined) : [];
}

function ownerId(entity: CoverEntity): string | undefined {
  const user = entity.user as { id?: unknown } | null | undefined;
  const id = user && typeof user === 'object' ? user.id : undefined;
  return typeof id === 'string' || typeof id === 'number' ? String(id) : undefined;
}

/**
 * Whether the cover must be made from the playlist's tracks: the signed-in user's own playlist,
 * without a picture and with fewer than four non-empty `images`.
 */
export function needsTrackCovers(entity: CoverEntity, viewerId: string | null): boolean {
  return (
    entity.type === 'playlist' &&
    viewerId !== null &&
    ownerId(entity) === viewerId &&
    text(entity.image) === undefined &&
    imagesOf(entity).length < 4
  );
}

/** Up to four distinct cover addresses from tracks: each track's `image`, else its album's. */
export function coversFromTracks(tracks: ReadonlyArray<{ image?: unknown; album?: unknown }>): string[] {
  const covers: string[] = [];
  for (const track of tracks) {
    const album = track.album as { image?: unknown } | null | undefined;
    const src = text(track.image) ?? text(album && typeof album === 'object' ? album.image : undefined);
    if (src !== undefined && !covers.includes(src)) covers.push(src);
    if (covers.length === 4) break;
  }
  return covers;
}

/** The cover to draw; `covers` are those made from the playlist's tracks, when any. */
export function chooseCover(entity: CoverEntity, covers: readonly string[] = []): CoverChoice {
  const image = text(entity.image);
  if (entity.type !== 'playlist') return image ? { kind: 'picture', src: image } : { kind: 'none' };
  const images = imagesOf(entity);
  if (images.length >= 4) return { kind: 'mosaic', images: images.slice(0, 4) };
  if (image) return { kind: 'picture', src: image };
  if (covers.length >= 4) return { kind: 'mosaic', images: covers.slice(0, 4) };
  const first = covers[0] ?? images[0];
  return first ? { kind: 'picture', src: first } : { kind: 'none' };
}

export type BadgeSize = 'row' | 'card' | 'header';

export const curatedFallbackColour = '#292929';

/** The badge's colour (the playlist's `image_color` when it is a hex colour) and its fill. */
export function curatedColours(imageColour: unknown): { colour: string; fill: string } {
  const colour = validHex(imageColour) ?? curatedFallbackColour;
  return { colour, fill: mixHex(colour, '#000000', 0.6) };
}

/** Covers of 100 px and more carry the card badge, smaller ones the row bar. */
export const badgeSizeFor = (size: number): BadgeSize => (size >= 100 ? 'card' : 'row');
