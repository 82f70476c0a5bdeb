import type { KeyboardEvent, MouseEvent } from 'react';
import type { Playlist } from '../../../api/records';
import { Icon } from '../../../ui';
import { controlTexts } from '../downloads-texts';
import { downloadProgress, downloadState, downloadStatusLine, offlineId } from '../downloads-utils';
import { useDownloadStarting, useStoredPlaylist } from '../hooks/use-downloads';
import { useDownloadsStore } from '../instance';
import '../downloads.css';

export interface DownloadControlProps {
  playlist: Playlist;
  /** Leaves out the status text (rail rows). */
  compact?: boolean;
}

const RING_RADIUS = 14;
const RING_LENGTH = 2 * Math.PI * RING_RADIUS;

// The control sits on rows and cards that open the playlist: its presses stay its own.
const keepClick = (e: MouseEvent) => e.stopPropagation();
const keepKeys = (e: KeyboardEvent) => {
  if (e.key === 'Enter' || e.key === ' ') e.stopPropagation();
};

/** A playlist's download button: start, pause, resume or retry, with its progress ring and status line. */
export function DownloadControl({ playlist, compact = false }: DownloadControlProps) {
  const store = useDownloadsStore();
  const id = offlineId(playlist.id);
  const stored = useStoredPlaylist(id);
  const starting = useDownloadStarting(id);
  const state = downloadState(stored);

  if (state === 'none') {
    return (
      <span className="dl-control" onClick={keepClick} onKeyDown={keepKeys}>
        {starting ? (
          <button type="button" className="dl-btn is-starting" disabled aria-busy="true" aria-label={controlTexts.starting} title={controlTexts.starting}>
            <span className="spinner" aria-hidden="true" />
          </button>
        ) : (
          <button
            type="button"
            className="dl-btn is-none"
            aria-label={controlTexts.download}
            title={controlTexts.download}
            onClick={() => void store.startPlaylistDownload(playlist)}
          >
            <Icon name="arrow-dw" size={20} />
          </button>
        )}
      </span>
    );
  }

  if (state === 'completed') {
    return (
      <span className="dl-control is-completed" onClick={keepClick} onKeyDown={keepKeys}>
        <span className="dl-btn is-done" role="img" aria-label={controlTexts.done} title={controlTexts.done}>
          <Icon name="check" size={15} />
        </span>
        {!compact && <span className="dl-status">{controlTexts.done}</span>}
      </span>
    );
  }

  const action =
    state === 'downloading'
      ? { label: controlTexts.pause, glyph: 'pause', run: () => void store.pausePlaylist(id) }
      : state === 'paused'
        ? { label: controlTexts.resume, glyph: 'play', run: () => void store.resumePlaylist(id) }
        : { label: controlTexts.retry, glyph: 'retry', run: () => void store.retryPlaylist(id) };
  const progress = downloadProgress(stored!);
  return (
    <span className={`dl-control is-${state}`} onClick={keepClick} onKeyDown={keepKeys}>
      <button type="button" className={`dl-btn is-${state}`} aria-label={action.label} title={action.label} onClick={action.run}>
        <svg className="dl-ring" width={32} height={32} viewBox="0 0 32 32" aria-hidden="true">
          <circle className="dl-ring-track" cx={16} cy={16} r={RING_RADIUS} />
          <circle
            className="dl-ring-fill"
            cx={16}
            cy={16}
            r={RING_RADIUS}
            strokeDasharray={RING_LENGTH}
            strokeDashoffset={RING_LENGTH * (1 - progress)}
          />
        </svg>
        <Icon name={action.glyph} size={13} className="dl-glyph" />
      </button>
      {!compact && <span className="dl-status">{downloadStatusLine(stored!)}</span>}
    </span>
  );
}
