import type { MouseEvent, ReactNode } from 'react';
import { joinedLang, titleLang } from '../../../platform/text';
import { Artwork } from '../../../ui/artwork';
import { MixedText } from '../../../ui/mixed-text';
import type { PlayTarget } from '../ports';
import { linkHandlers } from './card-handlers';
import { PlayFab } from './play-buttons';

interface CardTexts {
  title: string;
  subtitle?: string;
}

function Texts({ title, subtitle }: CardTexts) {
  return (
    <>
      <div className="card-title" lang={titleLang(title)}>
        {title}
      </div>
      {subtitle ? (
        <div className="card-meta" lang={joinedLang(subtitle)}>
          <MixedText text={subtitle} />
        </div>
      ) : null}
    </>
  );
}

export interface CardProps extends CardTexts {
  image?: string | null;
  /** A cover element in place of the picture (the entity cover). */
  cover?: ReactNode;
  /** Centres the texts (people). */
  round?: boolean;
  /** A person: round, with the person placeholder. */
  person?: boolean;
  onOpen?: () => void;
  onPlay?: () => void;
  playTarget?: PlayTarget;
  onMenu?: (event: MouseEvent) => void;
}

/** The square card: a 168-pixel cover (with a play button when playable), title and meta. */
export function Card({ title, subtitle, image, cover, round, person, onOpen, onPlay, playTarget, onMenu }: CardProps) {
  return (
    <div className={round ? 'card round' : 'card'} {...linkHandlers(onOpen, onMenu)}>
      <div className="card-cover">
        {cover ?? <Artwork src={image} size={168} radius={10} round={round || person} person={person} />}
        {onPlay && <PlayFab target={playTarget} onPlay={onPlay} />}
      </div>
      <Texts title={title} subtitle={subtitle} />
    </div>
  );
}

export interface WideCardProps extends CardTexts {
  image?: string | null;
  onOpen?: () => void;
  onPlay?: () => void;
  playTarget?: PlayTarget;
  onMenu?: (event: MouseEvent) => void;
}

/** A 300 × 72 row card with a small cover and an always visible play button. */
export function CompactCard({ title, subtitle, image, onOpen, onPlay, playTarget, onMenu }: WideCardProps) {
  return (
    <div className="card compact-card" {...linkHandlers(onOpen, onMenu)}>
      <Artwork src={image} size={56} radius={8} />
      <div className="compact-card-texts">
        <Texts title={title} subtitle={subtitle} />
      </div>
      <PlayFab target={playTarget} onPlay={onPlay} size={36} />
    </div>
  );
}

/** A 400-pixel banner with a 400 × 225 cover. */
export function BannerCard({ title, subtitle, image, onOpen, onPlay, playTarget, onMenu }: WideCardProps) {
  return (
    <div className="card banner-card" {...linkHandlers(onOpen, onMenu)}>
      <div className="card-cover">
        <Artwork src={image} width={400} height={225} radius={12} />
        {onPlay && <PlayFab target={playTarget} onPlay={onPlay} />}
      </div>
      <Texts title={title} subtitle={subtitle} />
    </div>
  );
}

export interface ShortCardProps extends CardTexts {
  image?: string | null;
  onOpen?: () => void;
}

/** A 132-pixel portrait card for short videos; no play button and no menu. */
export function ShortCard({ title, subtitle, image, onOpen }: ShortCardProps) {
  return (
    <div className="card short-card" {...linkHandlers(onOpen, undefined)}>
      <div className="card-cover">
        <Artwork src={image} width={132} height={235} radius={12} />
      </div>
      <Texts title={title} subtitle={subtitle} />
    </div>
  );
}
