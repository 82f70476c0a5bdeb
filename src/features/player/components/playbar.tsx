// The playbar's three parts, each filling one slot of the shell's footer. They read the player
// and playhead stores and keep only the seek bar's drag preview of their own.
import { useState } from 'react';
import { joinArtists, titleLang } from '../../../platform/text';
import { Artwork, Icon, MixedText, Slider } from '../../../ui';
import { currentTrack, isBusy } from '../queue';
import { shownClock, volumeIcon } from './format';
import { usePlayerStores } from './player-context';
import { toggleFullPlayer, useFullPlayerOpen, usePlayerTargets } from './use-targets';

const RECONNECTING_TEXT = 'در حال اتصال دوباره…';

const cls = (...names: Array<string | false | null | undefined>) => names.filter(Boolean).join(' ');

/** Playbar start: the current track's cover, title and artists; nothing without one. */
export function NowPlayingBar() {
  const { usePlayer } = usePlayerStores();
  const track = usePlayer((s) => (s.queue ? currentTrack(s.queue) : null));
  const reconnecting = usePlayer((s) => s.status === 'reconnecting');
  const fullOpen = useFullPlayerOpen();
  const targets = usePlayerTargets();
  if (!track) return null;
  const title = track.title ?? '';
  return (
    <>
      <button
        type="button"
        className={cls('now-cover', !fullOpen && 'vt-cover')}
        aria-label="پخشکننده تمامصفحه"
        disabled={!targets.openFullPlayer && !fullOpen}
        onClick={() => toggleFullPlayer()}
      >
        <Artwork src={track.image} size={64} radius={8} />
      </button>
      <div className="now-text track-slide" key={track.id}>
        <div className="now-title" lang={titleLang(title)}>
          {title}
        </div>
        <div className="now-artists">{reconnecting ? RECONNECTING_TEXT : <MixedText text={joinArtists(track.artists)} />}</div>
      </div>
    </>
  );
}

/** Playbar centre: shuffle, previous, play/pause, next, repeat, and the seek row. */
export function TransportControls() {
  const { usePlayer, usePlayhead } = usePlayerStores();
  const hasQueue = usePlayer((s) => s.queue !== null);
  const status = usePlayer((s) => s.status);
  const shuffle = usePlayer((s) => s.queue?.shuffle ?? s.shuffle);
  const repeat = usePlayer((s) => s.queue?.repeat ?? 'off');
  const position = usePlayhead((s) => s.position);
  const duration = usePlayhead((s) => s.duration);
  const [preview, setPreview] = useState<number | null>(null);
  const ops = () => usePlayer.getState();
  const off = !hasQueue;
  const busy = isBusy(status);
  return (
    <div className="transport-block">
      <div className="transport" dir="ltr">
        <button
          type="button"
          className={cls('icon-btn', shuffle && 'on')}
          aria-label="پخش تصادفی"
          aria-pressed={shuffle}
          disabled={off}
          onClick={() => ops().toggleShuffle()}
        >
          <Icon name="random" size={20} />
        </button>
        <button type="button" className="icon-btn" aria-label="آهنگ قبلی" disabled={off} onClick={() => ops().previous()}>
          <Icon name="backward" size={22} />
        </button>
        <button
          type="button"
          className={cls('play-main', status === 'loading' && 'busy')}
          aria-label={busy ? 'مکث' : 'پخش'}
          disabled={off}
          onClick={() => ops().toggle()}
        >
          <Icon name={busy ? 'pause-lg' : 'play-lg'} size={22} />
        </button>
        <button type="button" className="icon-btn" aria-label="آهنگ بعدی" disabled={off} onClick={() => ops().next()}>
          <Icon name="forward" size={22} />
        </button>
        <button
          type="button"
          className={cls('icon-btn', repeat !== 'off' && 'on')}
          aria-label="تکرار"
          aria-pressed={repeat !== 'off'}
          disabled={off}
          onClick={() => ops().cycleRepeat()}
        >
          <Icon name={repeat === 'track' ? 'repeat-once' : 'loop'} size={20} />
        </button>
      </div>
      <div className="seek" dir="ltr">
        <span className="seek-time elapsed">{shownClock(preview ?? position)}</span>
        <Slider
          label="زمان پخش"
          value={Math.min(position, duration)}
          max={off ? 0 : duration}
          onPreview={setPreview}
          onCommit={(seconds) => ops().seek(seconds)}
        />
        <span className="seek-time total">{shownClock(duration)}</span>
      </div>
    </div>
  );
}

/** Playbar end: full player, mini player, screen saver, and the volume with its mute button. */
export function PlaybarExtras() {
  const { usePlayer } = usePlayerStores();
  const hasQueue = usePlayer((s) => s.queue !== null);
  const volume = usePlayer((s) => s.volume);
  const fullOpen = useFullPlayerOpen();
  const targets = usePlayerTargets();
  const ops = () => usePlayer.getState();
  const fullLabel = fullOpen ? 'خروج از تمامصفحه' : 'تمامصفحه';
  const setVolume = (v: number | null) => {
    if (v !== null) ops().setVolume(v);
  };
  return (
    <div className="extras" dir="ltr">
      <button
        type="button"
        className="icon-btn"
        aria-label={fullLabel}
        title={fullLabel}
        disabled={!hasQueue || (!fullOpen && !targets.openFullPlayer)}
        onClick={() => toggleFullPlayer()}
      >
        <Icon name={fullOpen ? 'fullscreen-exit' : 'fullscreen'} size={18} />
      </button>
      <button
        type="button"
        className="icon-btn"
        aria-label="پخشکننده کوچک"
        title="پخشکننده کوچک"
        disabled={!hasQueue || !targets.toggleMiniWindow}
        onClick={() => targets.toggleMiniWindow?.()}
      >
        <Icon name="miniplayer" size={18} />
      </button>
      <button
        type="button"
        className="icon-btn"
        aria-label="محافظ صفحه"
        title="محافظ صفحه"
        disabled={!hasQueue || !targets.openAmbient}
        onClick={() => targets.openAmbient?.()}
      >
        <Icon name="ambient" size={18} />
      </button>
      <div className="volume">
        <button type="button" className="icon-btn" aria-label={volume > 0 ? 'قطع صدا' : 'وصل صدا'} onClick={() => ops().toggleMute()}>
          <Icon name={volumeIcon(volume)} size={20} />
        </button>
        <Slider label="صدا" className="volume-slider" value={volume} max={1} onPreview={setVolume} onCommit={setVolume} />
      </div>
    </div>
  );
}
