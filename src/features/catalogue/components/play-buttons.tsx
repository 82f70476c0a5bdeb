import type { MouseEvent } from 'react';
import { Icon } from '../../../ui/icons/icon';
import { usePlayTarget, type PlayTarget } from '../ports';

export const pauseText = 'مکث';
export const playText = 'پخش';

export interface PlayFabProps {
  target?: PlayTarget;
  onPlay?: () => void;
  size?: number;
}

/** The round play button over a cover; its click never reaches the card under it. */
export function PlayFab({ target, onPlay, size = 48 }: PlayFabProps) {
  const { current, playing, press } = usePlayTarget(target, onPlay);
  const click = (e: MouseEvent) => {
    e.stopPropagation();
    press();
  };
  return (
    <button
      type="button"
      className={current ? 'play-fab current' : 'play-fab'}
      aria-label={playing ? pauseText : playText}
      style={{ width: size, height: size }}
      onClick={click}
      onDoubleClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => e.stopPropagation()}
    >
      <Icon name={playing ? 'pause-lg' : 'play-solid'} size={Math.round(size * 0.42)} />
    </button>
  );
}

export interface RoundPlayProps {
  target?: PlayTarget;
  onPlay?: () => void;
  disabled?: boolean;
}

/** The page header's 52-pixel play button in the brand colour. */
export function RoundPlay({ target, onPlay, disabled }: RoundPlayProps) {
  const { playing, press } = usePlayTarget(target, onPlay);
  return (
    <button type="button" className="round-play" aria-label={playing ? pauseText : playText} disabled={disabled} onClick={press}>
      <Icon name={playing ? 'pause-lg' : 'play-lg'} size={22} />
    </button>
  );
}
