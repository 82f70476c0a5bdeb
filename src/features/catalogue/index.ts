// The catalogue kit for the main page's screens: play buttons, cards, rows, shelves, lists,
// covers and the entity addresses. Main page only (the mini page never loads it).
import './catalogue.css';

export {
  cataloguePlayer,
  isTargetCurrent,
  playTargetState,
  setCataloguePlayer,
  setShortsOpener,
  setViewerId,
  silentPlayer,
  usePlayerView,
  usePlayTarget,
  useViewerId,
  viewerId,
  type CataloguePlayer,
  type PlayerView,
  type PlayTarget,
  type PlayTargetState,
  type ShortsOpener,
} from './ports';
export { entityOfLink, entityPath, isEntityType, routeId, shareLink, type EntityRef, type EntityType } from './entity-links';
export { linkHash, markLinkSeen, seenLinkMark, setSeenLinkMark } from './copied-link-seen';
export { mixHex, parseHex, validHex, type Rgb } from './colour';
export { chooseCover, coversFromTracks, curatedColours, needsTrackCovers, type BadgeSize, type CoverChoice, type CoverEntity } from './covers';
export { CatalogueApiContext, type CatalogueApi } from './catalogue-api';
export { catalogueKeys, catalogueQueries } from './queries';

export { PlayFab, RoundPlay, type PlayFabProps, type RoundPlayProps } from './components/play-buttons';
export { BannerCard, Card, CompactCard, ShortCard, type CardProps, type ShortCardProps, type WideCardProps } from './components/cards';
export { CuratedBadge, CuratedMark, EntityCover, type CuratedBadgeProps, type EntityCoverProps } from './components/entity-cover';
export { DownloadBadge, trackBadgeState, type TrackBadgeState } from './components/download-badge';
export { Equaliser, formatDuration, TrackRow, type TrackRowProps } from './components/track-row';
export { EntityRow, type EntityRowProps } from './components/entity-row';
export { Shelf, shelfPage, shelfScroll, type ShelfProps } from './components/shelf';
export { dragToScroll } from './components/drag-to-scroll';
export { VirtualList, scrollingAncestor, type ListStatus, type SkeletonKind, type VirtualListProps } from './components/virtual-list';
export { entityCard, listItem, listTracks, playFromList, type ListContext } from './components/builders';
export { usePagedList, type PagedList, type PagedListOptions } from './hooks/use-paged-list';
