import type { ReactElement } from 'react';
import { glyphCodes } from './glyph-names';
import { vectorIcons } from './vector-icons';

export interface IconProps {
  name: string;
  size?: number;
  className?: string;
}

/**
 * A named icon: a vector drawing when there is one by that name, else a glyph of the icon
 * font; an unknown name keeps its box but draws nothing.
 */
export function Icon({ name, size = 22, className }: IconProps) {
  const vector = vectorIcons[name];
  const code = glyphCodes.get(name);
  let child: ReactElement | string;
  if (vector) {
    child = (
      <svg
        width="1em"
        height="1em"
        viewBox="0 0 1024 1024"
        fill="currentColor"
        stroke="currentColor"
        strokeWidth={64}
        strokeLinecap="round"
        strokeLinejoin="round"
      >
        {vector}
      </svg>
    );
  } else {
    child = code === undefined ? ' ' : String.fromCodePoint(code);
  }
  return (
    <span className={className ? `icon ${className}` : 'icon'} aria-hidden="true" style={{ fontSize: `${size}px` }}>
      {child}
    </span>
  );
}
