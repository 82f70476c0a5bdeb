import { useCallback, useEffect, useState, type CSSProperties, type Ref } from 'react';
import { Artwork } from '../../../ui/artwork';
import { badgeSizeFor, chooseCover, curatedColours, needsTrackCovers, type BadgeSize, type CoverEntity } from '../covers';
import { retainCuratedTurn } from '../curated-turn';
import { useSeenOnce } from '../hooks/use-seen-once';
import { usePlaylistCovers } from '../hooks/use-playlist-covers';
import { useViewerId } from '../ports';

const sparkPaths = ['M12 2l1.9 5.6L19.5 9.5l-5.6 1.9L12 17l-1.9-5.6L4.5 9.5l5.6-1.9z', 'M19 14l.9 2.6 2.6.9-2.6.9L19 21l-.9-2.6-2.6-.9 2.6-.9z'];

/** The curated mark: the logo and a sparkle, switching in step with every other mark on screen. */
export function CuratedMark({ size = 'card' }: { size?: 'card' | 'header' }) {
  useEffect(() => retainCuratedTurn(), []);
  return (
    <span className={`curated-mark ${size}`} aria-hidden="true">
      <span className="curated-logo" />
      <svg className="curated-spark" viewBox="0 0 24 24">
        {sparkPaths.map((d) => (
          <path key={d} d={d} />
        ))}
      </svg>
    </span>
  );
}

export interface CuratedBadgeProps {
  size: BadgeSize;
  /** The playlist's `image_color`, as sent. */
  colour: unknown;
  /** Whether the cover shows a picture; an empty cover carries no mark. */
  hasPicture: boolean;
}

/** The curated playlist's badge, drawn as an overlay of its cover. */
export function CuratedBadge({ size, colour, hasPicture }: CuratedBadgeProps) {
  const colours = curatedColours(colour);
  const style = { '--curated-colour': colours.colour, '--curated-fill': colours.fill } as CSSProperties;
  if (size === 'row') return <span className="curated-bar" style={style} aria-hidden="true" />;
  return (
    <>
      <span className={`curated-band ${size}`} style={style} aria-hidden="true" />
      {hasPicture && <CuratedMark size={size} />}
    </>
  );
}

export interface EntityCoverProps {
  entity: CoverEntity;
  size: number;
  radius: number;
  className?: string;
  ref?: Ref<HTMLSpanElement>;
}

interface DrawProps extends EntityCoverProps {
  covers?: readonly string[];
}

function DrawCover({ entity, size, radius, className, covers, ref }: DrawProps) {
  const choice = chooseCover(entity, covers);
  const round = entity.type === 'artist' || entity.type === 'user';
  const overlay =
    entity.type === 'playlist' && entity.is_curated === true ? (
      <CuratedBadge size={badgeSizeFor(size)} colour={entity.image_color} hasPicture={choice.kind !== 'none'} />
    ) : undefined;
  if (choice.kind === 'mosaic') {
    const classes = ['img', 'cover-mosaic', overlay !== undefined && 'overlaid', className].filter(Boolean).join(' ');
    return (
      <span ref={ref} className={classes} style={{ width: size, height: size, borderRadius: radius }}>
        {choice.images.map((src, i) => (
          <Artwork key={i} src={src} />
        ))}
        {overlay}
      </span>
    );
  }
  return (
    <Artwork
      ref={ref}
      src={choice.kind === 'picture' ? choice.src : null}
      size={size}
      radius={radius}
      round={round}
      person={entity.type === 'user'}
      className={className}
      overlay={overlay}
    />
  );
}

// Only own playlists without enough pictures watch their element and query their tracks, so
// every other cover renders without the query cache.
function OwnPlaylistCover(props: EntityCoverProps) {
  const { ref } = props;
  const [element, setElement] = useState<HTMLSpanElement | null>(null);
  const elementRef = useCallback(
    (el: HTMLSpanElement | null) => {
      setElement(el);
      if (typeof ref === 'function') ref(el);
      else if (ref) (ref as { current: HTMLSpanElement | null }).current = el;
    },
    [ref],
  );
  const seen = useSeenOnce(element, '200px');
  const covers = usePlaylistCovers(props.entity.id, seen);
  return <DrawCover {...props} ref={elementRef} covers={covers} />;
}

/**
 * An entity's cover: a picture, a playlist's mosaic, or the placeholder; round for artists and
 * users, with the curated badge over curated playlists.
 */
export function EntityCover(props: EntityCoverProps) {
  const viewer = useViewerId();
  return needsTrackCovers(props.entity, viewer) ? <OwnPlaylistCover {...props} /> : <DrawCover {...props} />;
}
