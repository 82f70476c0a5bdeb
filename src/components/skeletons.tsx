// Grey shapes the size of what will come. Widths come from one table by row index, so
// neighbouring rows differ; every shape fades in only after the loading delay. The shapes are
// hidden from assistive technology; a page skeleton's own box is not, so that its
// LoadingStatus is announced.
import type { CSSProperties, ReactNode } from 'react';

const widths = [62, 48, 70, 55, 66, 44, 58, 51] as const;

export function skeletonWidth(i: number, k = 1): string {
  return `${Math.round(widths[((i % 8) + 8) % 8]! * k)}%`;
}

type Size = number | string;

export interface SkeletonProps {
  width?: Size;
  height?: Size;
  radius?: number;
  round?: boolean;
}

export function Skeleton({ width, height, radius = 10, round }: SkeletonProps) {
  const style: CSSProperties = { width, height, borderRadius: round ? '50%' : radius, flexShrink: 0 };
  return <span className="skeleton" aria-hidden="true" style={style} />;
}

export function SkeletonLine({ width, size = 12 }: { width?: Size; size?: number }) {
  return <Skeleton width={width} height={size} radius={size / 2} />;
}

export function LoadingStatus() {
  return (
    <div className="visually-hidden" role="status">
      در حال بارگذاری…
    </div>
  );
}

function Lines({ children }: { children: ReactNode }) {
  return <div className="skeleton-lines">{children}</div>;
}

export function TrackRowSkeleton({ index, numbered, showAlbum }: { index: number; numbered?: boolean; showAlbum?: boolean }) {
  return (
    <div className="skeleton-row is-skeleton" aria-hidden="true">
      {numbered && <SkeletonLine width={10} size={10} />}
      <Skeleton width={40} height={40} radius={6} />
      <Lines>
        <SkeletonLine width={skeletonWidth(index)} />
        <SkeletonLine width={skeletonWidth(index + 3, 0.6)} size={10} />
      </Lines>
      {showAlbum && <SkeletonLine width={skeletonWidth(index + 5, 0.8)} size={10} />}
      <SkeletonLine width={30} size={10} />
    </div>
  );
}

export function TrackListSkeleton({ count = 8, numbered, showAlbum }: { count?: number; numbered?: boolean; showAlbum?: boolean }) {
  return (
    <div className="skeleton-list is-skeleton" aria-hidden="true">
      {Array.from({ length: count }, (_, i) => (
        <TrackRowSkeleton key={i} index={i} numbered={numbered} showAlbum={showAlbum} />
      ))}
    </div>
  );
}

export function EntityRowSkeleton({ index, rail, round }: { index: number; rail?: boolean; round?: boolean }) {
  const side = rail ? 48 : 40;
  return (
    <div className="skeleton-row is-skeleton" aria-hidden="true">
      <Skeleton width={side} height={side} radius={rail ? 8 : 6} round={round} />
      <Lines>
        <SkeletonLine width={skeletonWidth(index, 0.9)} />
        <SkeletonLine width={skeletonWidth(index + 3, 0.5)} size={10} />
      </Lines>
    </div>
  );
}

export function NotificationRowSkeleton({ index }: { index: number }) {
  return (
    <div className="skeleton-row is-skeleton" aria-hidden="true">
      <Skeleton width={48} height={48} round />
      <Lines>
        <SkeletonLine width={skeletonWidth(index, 0.8)} size={10} />
        <SkeletonLine width={skeletonWidth(index + 2, 1.1)} size={10} />
      </Lines>
      <SkeletonLine width={36} size={10} />
    </div>
  );
}

export function CardSkeleton({ index, round, short }: { index: number; round?: boolean; short?: boolean }) {
  if (short) {
    return (
      <div className="skeleton-card short is-skeleton" aria-hidden="true">
        <Skeleton width={132} height={235} radius={12} />
        <SkeletonLine width={skeletonWidth(index, 1.1)} />
      </div>
    );
  }
  return (
    <div className="skeleton-card is-skeleton" aria-hidden="true">
      <Skeleton width={168} height={168} radius={10} round={round} />
      <SkeletonLine width={skeletonWidth(index, 1.1)} />
      <SkeletonLine width={skeletonWidth(index + 4, 0.7)} size={10} />
    </div>
  );
}

export function CheckRowSkeleton({ index }: { index: number }) {
  return (
    <div className="skeleton-row is-skeleton" aria-hidden="true">
      <Skeleton width={40} height={40} radius={6} />
      <Lines>
        <SkeletonLine width={skeletonWidth(index, 0.7)} />
        <SkeletonLine width={skeletonWidth(index + 3, 0.4)} size={10} />
      </Lines>
      <Skeleton width={22} height={22} round />
    </div>
  );
}

export function CheckListSkeleton({ count = 6 }: { count?: number }) {
  return (
    <div className="skeleton-list is-skeleton" aria-hidden="true">
      {Array.from({ length: count }, (_, i) => (
        <CheckRowSkeleton key={i} index={i} />
      ))}
    </div>
  );
}

export function ShelfSkeleton({ title, cards = 6, round, short }: { title?: string; cards?: number; round?: boolean; short?: boolean }) {
  return (
    <div className="skeleton-shelf is-skeleton" aria-hidden="true">
      {title ? <h2 className="shelf-title">{title}</h2> : <SkeletonLine width={140} size={18} />}
      <div className="skeleton-shelf-cards">
        {Array.from({ length: cards }, (_, i) => (
          <CardSkeleton key={i} index={i} round={round} short={short} />
        ))}
      </div>
    </div>
  );
}

export function PageSectionSkeleton({ title, shorts }: { title?: string; shorts?: boolean }) {
  if (shorts) return <ShelfSkeleton title={title} short />;
  return (
    <div className="skeleton-section is-skeleton" aria-hidden="true">
      {title ? <h2 className="shelf-title">{title}</h2> : <SkeletonLine width={140} size={18} />}
      <TrackListSkeleton count={5} />
    </div>
  );
}

export function CompactCardSkeleton({ index }: { index: number }) {
  return (
    <div className="skeleton-row compact is-skeleton" aria-hidden="true">
      <Skeleton width={56} height={56} radius={8} />
      <Lines>
        <SkeletonLine width={skeletonWidth(index)} />
        <SkeletonLine width={skeletonWidth(index + 3, 0.6)} size={10} />
      </Lines>
      <Skeleton width={36} height={36} round />
    </div>
  );
}

export function EntityHeaderSkeleton({ round, profile, circles = 3 }: { round?: boolean; profile?: boolean; circles?: number }) {
  return (
    <div className="skeleton-header is-skeleton" aria-hidden="true">
      <Skeleton width={232} height={232} radius={12} round={round} />
      <div className="skeleton-header-text">
        <SkeletonLine width={64} size={12} />
        <SkeletonLine width={280} size={28} />
        <SkeletonLine width={200} size={12} />
        <div className="skeleton-header-actions">
          {profile ? (
            <>
              <Skeleton width={104} height={44} radius={22} />
              <Skeleton width={32} height={32} round />
            </>
          ) : (
            <>
              <Skeleton width={56} height={56} round />
              {Array.from({ length: circles }, (_, i) => (
                <Skeleton key={i} width={32} height={32} round />
              ))}
            </>
          )}
        </div>
      </div>
    </div>
  );
}

export function EntityPageSkeleton({ round }: { round?: boolean }) {
  return (
    <div className="skeleton-page is-skeleton">
      <LoadingStatus />
      <EntityHeaderSkeleton round={round} />
      <TrackListSkeleton count={8} />
    </div>
  );
}

export function ArtistPageSkeleton() {
  return (
    <div className="skeleton-page is-skeleton">
      <LoadingStatus />
      <EntityHeaderSkeleton round />
      <div className="skeleton-lines">
        <SkeletonLine width="94%" />
        <SkeletonLine width="88%" />
        <SkeletonLine width="52%" />
      </div>
      <PageSectionSkeleton />
      <ShelfSkeleton />
    </div>
  );
}

const lyricWidths = ['46%', '58%', '40%', '52%', '36%', '55%', '44%', '50%'];

export function TrackPageSkeleton() {
  return (
    <div className="skeleton-page is-skeleton">
      <LoadingStatus />
      <EntityHeaderSkeleton circles={2} />
      <div className="skeleton-lyrics">
        <SkeletonLine width={84} size={15} />
        {lyricWidths.map((w, i) => (
          <SkeletonLine key={i} width={w} size={14} />
        ))}
      </div>
      <ShelfSkeleton />
    </div>
  );
}

export function ProfilePageSkeleton() {
  return (
    <div className="skeleton-page is-skeleton">
      <LoadingStatus />
      <EntityHeaderSkeleton round profile />
      <SkeletonLine width={110} size={18} />
      <div className="skeleton-grid">
        {Array.from({ length: 12 }, (_, i) => (
          <CardSkeleton key={i} index={i} />
        ))}
      </div>
    </div>
  );
}

export function SettingsSectionSkeleton() {
  return (
    <div className="skeleton-list is-skeleton" aria-hidden="true">
      {Array.from({ length: 4 }, (_, i) => (
        <div key={i} className="skeleton-row">
          <Skeleton width={22} height={22} radius={6} />
          <Lines>
            <SkeletonLine width={skeletonWidth(i)} />
            <SkeletonLine width={skeletonWidth(i + 3, 0.6)} size={10} />
          </Lines>
          <Skeleton width={40} height={22} radius={11} />
        </div>
      ))}
    </div>
  );
}

export type MixedRowKind = 'track' | 'entity' | 'round-entity';

export function MixedListSkeleton({ kinds }: { kinds: readonly MixedRowKind[] }) {
  return (
    <div className="skeleton-list is-skeleton" aria-hidden="true">
      {kinds.map((kind, i) =>
        kind === 'track' ? <TrackRowSkeleton key={i} index={i} /> : <EntityRowSkeleton key={i} index={i} round={kind === 'round-entity'} />,
      )}
    </div>
  );
}
