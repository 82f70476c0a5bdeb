import { Icon } from '../../../ui/icons/icon';

/** A track's download state as its badge shows it. */
export type TrackBadgeState = 'downloading' | 'done' | 'failed' | 'queued';

const badgeOfStatus: Record<string, TrackBadgeState> = {
  downloading: 'downloading',
  completed: 'done',
  failed: 'failed',
  pending: 'queued',
};

/** The badge state of an offline track status, or undefined for an unknown one. */
export function trackBadgeState(status: string | null | undefined): TrackBadgeState | undefined {
  return status ? badgeOfStatus[status] : undefined;
}

const labels: Record<TrackBadgeState, string> = {
  done: 'دانلودشده',
  downloading: 'در حال دانلود',
  failed: 'دانلود نشد',
  queued: 'در صف دانلود',
};

const icons: Record<TrackBadgeState, string> = {
  done: 'check-fill',
  downloading: 'arrow-dw',
  failed: 'warning',
  queued: 'download',
};

/** The small download mark of a track row, named by its state. */
export function DownloadBadge({ state }: { state: TrackBadgeState }) {
  return (
    <span className={`dl-badge ${state}`} role="img" aria-label={labels[state]} title={labels[state]}>
      <Icon name={icons[state]} size={14} />
    </span>
  );
}
