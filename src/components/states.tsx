import { useNavigate } from 'react-router';
import { offlineText } from '../platform/text';
import { Illustration } from './illustration';

const retryText = 'تلاش دوباره';

function DownloadsButton() {
  const navigate = useNavigate();
  return (
    <button type="button" className="primary-btn" onClick={() => navigate('/library?filter=downloads')}>
      دانلودها
    </button>
  );
}

export interface OfflineStateProps {
  onRetry: () => void;
  /** Whether the downloads store holds at least one playlist. */
  hasDownloads?: boolean;
}

/** What a screen shows in place of its content while the app is offline. */
export function OfflineState({ onRetry, hasDownloads = false }: OfflineStateProps) {
  return (
    <div className="offline-state" role="status">
      <Illustration name="offline" />
      <strong>به اینترنت متصل نیستید</strong>
      <p>
        {hasDownloads
          ? 'آهنگهای دانلودشده بدون اینترنت هم پخش میشوند.'
          : 'میتوانید آهنگها و پلیلیستها را دانلود کنید و بدون اینترنت هم گوش دهید.'}
      </p>
      <div className="offline-state-actions">
        {hasDownloads && <DownloadsButton />}
        <button type="button" className="pill-btn" onClick={onRetry}>
          {retryText}
        </button>
      </div>
    </div>
  );
}

export interface ListStateProps {
  kind: 'empty' | 'error';
  title: string;
  subtitle?: string;
  onRetry?: () => void;
}

export function ListState({ kind, title, subtitle, onRetry }: ListStateProps) {
  return (
    <div className={`list-state ${kind}`}>
      <strong>{title}</strong>
      {subtitle && <span>{subtitle}</span>}
      {kind === 'error' && onRetry && (
        <button type="button" className="pill-btn" onClick={onRetry}>
          {retryText}
        </button>
      )}
    </div>
  );
}

export type LoadState = 'offline' | 'error' | 'loading';

export interface QueryLike {
  data?: unknown;
  fetchStatus?: string;
  status?: string;
}

/** Why a query has nothing to show yet, or nothing when it has data. */
export function loadState(query: QueryLike, online: boolean): LoadState | undefined {
  if (query.data !== undefined) return undefined;
  if (query.fetchStatus === 'paused' || !online) return 'offline';
  if (query.status === 'error') return 'error';
  return 'loading';
}

export const loadErrorTitle = 'اطلاعات بارگذاری نشد';

/** The title a list shows for a failed load: offline or the standard error. */
export function loadStateTitle(state: 'offline' | 'error'): string {
  return state === 'offline' ? offlineText : loadErrorTitle;
}

export function Placeholder({ title }: { title: string }) {
  return (
    <section className="placeholder">
      <h2>{title}</h2>
      <p>این بخش بهزودی اضافه میشود</p>
    </section>
  );
}
