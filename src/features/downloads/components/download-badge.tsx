import { badgeLabels, type BadgeState } from '../downloads-utils';
import '../downloads.css';

export interface DownloadBadgeProps {
  state: BadgeState;
  /** 0..1, or null/undefined when unknown. */
  progress?: number | null;
  /** Inside a track row, where the spinning ring is smaller. */
  inRow?: boolean;
}

const RADIUS = 6.25;
const LENGTH = 2 * Math.PI * RADIUS;

const checkPath = 'M4.9 8.2l2.1 2.1 4.1-4.3';
const downArrow = 'M8 4.9v5.6M5.7 8.4L8 10.7l2.3-2.3';
const pauseBars = 'M6.6 5.6v4.8M9.4 5.6v4.8';
const smallArrow = 'M8 6.1v3.6M6.5 8.3L8 9.8l1.5-1.5';

/** The 16-pixel download state of a playlist or track in lists. */
export function DownloadBadge({ state, progress, inRow = false }: DownloadBadgeProps) {
  const label = badgeLabels[state];
  const known = typeof progress === 'number' && Number.isFinite(progress);
  const spinning = state === 'downloading' && !known;
  const arcOffset = known ? LENGTH * (1 - Math.min(1, Math.max(0.04, progress))) : LENGTH * 0.75;
  return (
    <span className={`dl-badge is-${state}${inRow ? ' in-row' : ''}`} role="img" aria-label={label} title={label}>
      {spinning && <span className="dl-badge-ring" aria-hidden="true" />}
      <svg width={16} height={16} viewBox="0 0 16 16" aria-hidden="true">
        {state === 'done' && (
          <>
            <circle className="dl-badge-fill" cx={8} cy={8} r={8} />
            <path className="dl-badge-glyph" d={checkPath} />
          </>
        )}
        {state === 'failed' && (
          <>
            <circle className="dl-badge-fill" cx={8} cy={8} r={8} />
            <path className="dl-badge-glyph" d="M8 4.4v4.6M8 11.4v.1" />
          </>
        )}
        {(state === 'downloading' || state === 'paused') && (
          <>
            {!spinning && (
              <>
                <circle className="dl-badge-track" cx={8} cy={8} r={RADIUS} />
                <circle className="dl-badge-arc" cx={8} cy={8} r={RADIUS} strokeDasharray={LENGTH} strokeDashoffset={arcOffset} />
              </>
            )}
            <path className="dl-badge-glyph" d={state === 'downloading' ? downArrow : pauseBars} />
          </>
        )}
        {state === 'queued' && (
          <>
            <circle className="dl-badge-track" cx={8} cy={8} r={RADIUS} />
            <path className="dl-badge-glyph" d={smallArrow} />
          </>
        )}
      </svg>
    </span>
  );
}
