import type { MouseEvent } from 'react';
import type { Track } from '../../../api/records';
import { joinArtists, joinedLang, titleLang, toPersianDigits } from '../../../platform/text';
import { showToast } from '../../../platform/toast';
import { Artwork } from '../../../ui/artwork';
import { Icon } from '../../../ui/icons/icon';
import { MixedText } from '../../../ui/mixed-text';
import { setLiked, useReactionMark } from '../../reactions';
import { usePlayTarget } from '../ports';
import { DownloadBadge, type TrackBadgeState } from './download-badge';
import { pauseText, playText } from './play-buttons';

export const moreText = 'گزینههای بیشتر';
export const playingText = 'در حال پخش';
const likedText = 'حذف از علاقهمندیها';
const likeText = 'افزودن به علاقهمندیها';

/** Minutes, a colon and two-digit seconds; nothing for a missing or broken duration. */
export function formatDuration(seconds: unknown): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return '';
  const whole = Math.floor(seconds);
  return toPersianDigits(`${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`);
}

/** Three bars that move while the row plays and rest while it is paused. */
export function Equaliser() {
  return (
    <span className="eq" role="img" aria-label={playingText}>
      <i />
      <i />
      <i />
    </span>
  );
}

export interface TrackRowProps {
  track: Track;
  index: number;
  showAlbum?: boolean;
  onPlay?: () => void;
  onMenu?: (event: MouseEvent) => void;
  numbered?: boolean;
  download?: TrackBadgeState;
  onToggleLike?: () => void;
}

const isOnButton = (e: MouseEvent) => (e.target as Element).closest?.('button') != null;

/** One track of a list: index or equaliser, cover, title and artists, like, duration, more. */
export function TrackRow({ track, index, showAlbum, onPlay, onMenu, numbered = true, download, onToggleLike }: TrackRowProps) {
  const { current, playing, press } = usePlayTarget({ track: track.id }, onPlay);
  const { liked } = useReactionMark(track);
  const title = track.title ?? '';
  const artists = joinArtists(track.artists);
  const albumTitle = track.album?.title ?? '';
  const cover = track.image ?? null;

  const classes = ['track-row', !numbered && 'no-index', showAlbum && 'with-album', current && 'playing', current && !playing && 'paused'];
  const playButton = (
    <button type="button" className="tr-play" aria-label={playing ? pauseText : playText} onClick={press}>
      <Icon name={playing ? 'pause' : 'play'} size={14} />
    </button>
  );
  const menu = (e: MouseEvent) => {
    if (!onMenu) return;
    e.preventDefault();
    onMenu(e);
  };
  const toggleLike = onToggleLike ?? (() => void setLiked(track, !liked, showToast));

  return (
    <div
      className={classes.filter(Boolean).join(' ')}
      role="row"
      tabIndex={0}
      onDoubleClick={(e) => {
        if (!isOnButton(e)) onPlay?.();
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && e.target === e.currentTarget) {
          e.preventDefault();
          onPlay?.();
        }
      }}
      onContextMenu={menu}
    >
      {numbered && (
        <span className="tr-index">
          {current ? <Equaliser /> : <span className="tr-number">{toPersianDigits(index + 1)}</span>}
          {playButton}
        </span>
      )}
      <span className="tr-cover">
        <Artwork src={cover} size={40} radius={6} />
        {!numbered && (
          <>
            {current && <Equaliser />}
            {playButton}
          </>
        )}
      </span>
      <span className="tr-text">
        <span className="tr-title" lang={titleLang(title)}>
          {title}
        </span>
        <span className="tr-artists" lang={joinedLang(artists)}>
          {download && <DownloadBadge state={download} />}
          <MixedText text={artists} />
        </span>
      </span>
      {showAlbum && (
        <span className="tr-album" lang={titleLang(albumTitle)}>
          {albumTitle}
        </span>
      )}
      <button type="button" className={liked ? 'icon-btn tr-like on' : 'icon-btn tr-like'} aria-label={liked ? likedText : likeText} onClick={toggleLike}>
        <Icon name={liked ? 'heart-fill' : 'heart'} size={18} />
      </button>
      <span className="tr-duration" dir="ltr">
        {formatDuration(track.duration)}
      </span>
      <button type="button" className="icon-btn tr-more" aria-label={moreText} onClick={menu}>
        <Icon name="bullet" size={18} />
      </button>
    </div>
  );
}
