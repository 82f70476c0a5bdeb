// Turning catalogue records into cards and rows, with what the list hands them: where to go,
// how to start playback of the list and how to open an item's menu.
import type { MouseEvent, ReactElement } from 'react';
import type { CatalogueEntity, Short, Track } from '../../../api/records';
import { entityName, entitySubtitle, type SubtitleOptions } from '../../../platform/text';
import type { QueuePagination, QueueSource } from '../../player/queue';
import { entityPath } from '../entity-links';
import { cataloguePlayer, openShorts, viewerId } from '../ports';
import { Card } from './cards';
import { EntityCover } from './entity-cover';
import { EntityRow } from './entity-row';
import { TrackRow } from './track-row';

export interface ListContext {
  navigate: (path: string) => void;
  /** What the player records as the queue's origin when a track of the list plays. */
  source: QueueSource;
  /** How the player fetches more of the list, or null when it must not. */
  pagination: QueuePagination | null;
  onMenu?: (entity: CatalogueEntity, event: MouseEvent) => void;
  /** Options of the subtitle text. */
  describe?: SubtitleOptions;
  /** Track rows show their numbers. */
  numbered?: boolean;
}

const isTrack = (e: CatalogueEntity): e is Track => e.type === 'track';

/** The list's tracks only, in order, with ids as text (the queue's form). */
export function listTracks(all: readonly CatalogueEntity[]): Track[] {
  return all.filter(isTrack).map((t) => (typeof t.id === 'string' ? t : { ...t, id: String(t.id) }));
}

// Per list: how many tracks come before each entry. Rows of a long list are built one by one
// as they scroll into view, so the count is made once per list rather than once per row.
const positions = new WeakMap<readonly CatalogueEntity[], Uint32Array>();

/** The position among the list's tracks of the entity at `index` (a track listed twice counts twice). */
function trackPosition(all: readonly CatalogueEntity[], index: number): number {
  let table = positions.get(all);
  if (!table) {
    table = new Uint32Array(all.length + 1);
    for (let i = 0; i < all.length; i++) table[i + 1] = table[i]! + (all[i]!.type === 'track' ? 1 : 0);
    positions.set(all, table);
  }
  return table[Math.min(Math.max(index, 0), all.length)]!;
}

/** Plays the list's tracks from the track at `index` of `all`, with the context's source and pagination. */
export function playFromList(all: readonly CatalogueEntity[], index: number, context: Pick<ListContext, 'source' | 'pagination'>): void {
  cataloguePlayer().playTracks(listTracks(all), trackPosition(all, index), context.source, context.pagination);
}

function entityKey(entity: CatalogueEntity, index: number): string {
  return `${entity.type}:${String(entity.id)}:${index}`;
}

/** A square card for any entity; tracks play the list from themselves, shorts open the viewer. */
export function entityCard(entity: CatalogueEntity, index: number, all: readonly CatalogueEntity[], context: ListContext): ReactElement {
  const round = entity.type === 'artist' || entity.type === 'user';
  const open =
    entity.type === 'short'
      ? () => {
          const shorts = all.filter((e): e is Short => e.type === 'short');
          openShorts(shorts, Math.max(0, shorts.indexOf(entity)));
        }
      : () => context.navigate(entityPath(entity));
  const track = isTrack(entity) ? entity : undefined;
  return (
    <Card
      key={entityKey(entity, index)}
      title={entityName(entity)}
      subtitle={entitySubtitle(entity, viewerId(), context.describe)}
      cover={<EntityCover entity={entity} size={168} radius={10} />}
      round={round}
      onOpen={open}
      onPlay={track && (() => playFromList(all, index, context))}
      playTarget={track && { track: track.id }}
      onMenu={context.onMenu && ((event) => context.onMenu!(entity, event))}
    />
  );
}

/** A list row: tracks become numbered (or not) track rows, other entities rows that open them. */
export function listItem(entity: CatalogueEntity, index: number, all: readonly CatalogueEntity[], context: ListContext): ReactElement {
  const onMenu = context.onMenu && ((event: MouseEvent) => context.onMenu!(entity, event));
  if (isTrack(entity)) {
    return (
      <TrackRow
        key={entityKey(entity, index)}
        track={entity}
        index={trackPosition(all, index)}
        numbered={context.numbered}
        onPlay={() => playFromList(all, index, context)}
        onMenu={onMenu}
      />
    );
  }
  return (
    <EntityRow
      key={entityKey(entity, index)}
      entity={entity}
      describe={context.describe}
      onOpen={() => context.navigate(entityPath(entity))}
      onMenu={onMenu}
    />
  );
}
