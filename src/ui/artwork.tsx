import { useState, type CSSProperties, type ReactNode, type Ref } from 'react';
import { Icon } from './icons/icon';

export interface ArtworkProps {
  src?: string | null;
  size?: number;
  width?: number;
  height?: number;
  round?: boolean;
  person?: boolean;
  radius?: number | string;
  alt?: string;
  className?: string;
  ref?: Ref<HTMLSpanElement>;
  overlay?: ReactNode;
}

function classes(...names: Array<string | false | undefined>): string {
  return names.filter(Boolean).join(' ');
}

/**
 * A cover or portrait. Only the last address that failed is remembered: it shows the
 * placeholder without a new request, while any other address is tried.
 */
export function Artwork({ src, size, width, height, round, person, radius, alt = '', className, ref, overlay }: ArtworkProps) {
  const [failed, setFailed] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const w = width ?? size;
  const h = height ?? size;
  const style: CSSProperties = { width: w, height: h, borderRadius: round ? '50%' : radius };
  if (!src || src === failed) {
    const iconSize = Math.round(Math.min(w ?? 48, h ?? 48) * 0.36);
    return (
      <span
        ref={ref}
        className={classes('img', 'empty', round && 'round', overlay !== undefined && 'overlaid', className)}
        role="img"
        aria-label={alt || undefined}
        style={style}
      >
        {person ? <Icon name="user" size={iconSize} /> : <span className="brand-mark" />}
        {overlay}
      </span>
    );
  }
  return (
    <span
      ref={ref}
      className={classes('img', round && 'round', loaded && 'loaded', overlay !== undefined && 'overlaid', className)}
      style={style}
    >
      <img
        src={src}
        alt={alt}
        loading="lazy"
        decoding="async"
        draggable={false}
        onLoad={() => setLoaded(true)}
        onError={() => setFailed(src)}
      />
      {overlay}
    </span>
  );
}
