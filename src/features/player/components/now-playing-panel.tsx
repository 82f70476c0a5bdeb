// The side panel's now-playing tab: the cover, the title with its actions, and the artists.
import { joinArtists, titleLang } from '../../../platform/text';
import { Artwork, Icon, MixedText } from '../../../ui';
import { currentTrack, type QueueTrack } from '../queue';
import { ArtistCard } from './artist-card';
import { LikeButton } from './like-button';
import { usePlayerStores } from './player-context';
import { usePlayerTargets } from './use-targets';

function NowPlayingContent({ track }: { track: QueueTrack }) {
  const targets = usePlayerTargets();
  const title = track.title ?? '';
  return (
    <div className="np">
      <Artwork className="np-cover" src={track.image} radius={12} />
      <div className="np-title">
        <div className="np-text">
          <h2 lang={titleLang(title)}>{title}</h2>
          <div className="np-artists">
            <MixedText text={joinArtists(track.artists)} />
          </div>
        </div>
        <div className="np-actions">
          <LikeButton liked={track.liked === true} />
          {track.has_video === true && (
            <button
              type="button"
              className="icon-btn"
              aria-label="پخش موزیکویدیو"
              title="پخش موزیکویدیو"
              disabled={!targets.openFullPlayer}
              onClick={() => targets.openFullPlayer?.({ video: true })}
            >
              <Icon name="video" size={20} />
            </button>
          )}
          <button
            type="button"
            className="icon-btn"
            aria-label="گزینههای بیشتر"
            disabled={!targets.openItemMenu}
            onClick={(e) => targets.openItemMenu?.(track, e.currentTarget)}
          >
            <Icon name="bullet" size={20} />
          </button>
        </div>
      </div>
      <ArtistCard key={(track.artists ?? []).map((a) => a.id).join(',')} artists={track.artists ?? []} />
    </div>
  );
}

/** Nothing without a current track: the panel frame shows its own empty state then. */
export function NowPlayingPanel() {
  const { usePlayer } = usePlayerStores();
  const track = usePlayer((s) => (s.queue ? currentTrack(s.queue) : null));
  return track ? <NowPlayingContent track={track} /> : null;
}
