import type { MouseEvent, ReactNode } from 'react';
import type { CatalogueEntity } from '../../../api/records';
import { entityName, entitySubtitle, joinedLang, titleLang, type SubtitleOptions } from '../../../platform/text';
import { Icon } from '../../../ui/icons/icon';
import { MixedText } from '../../../ui/mixed-text';
import { useViewerId } from '../ports';
import { linkHandlers } from './card-handlers';
import { EntityCover } from './entity-cover';
import { moreText } from './track-row';

export interface EntityRowProps {
  entity: CatalogueEntity;
  onOpen?: () => void;
  onMenu?: (event: MouseEvent) => void;
  /** Content after the texts (a button, a badge). */
  end?: ReactNode;
  subtitle?: string;
  describe?: SubtitleOptions;
}

/** A row that opens an entity: its 40-pixel cover, name and subtitle. */
export function EntityRow({ entity, onOpen, onMenu, end, subtitle, describe }: EntityRowProps) {
  const viewer = useViewerId();
  const name = entityName(entity);
  const sub = subtitle ?? entitySubtitle(entity, viewer, describe);
  return (
    <div className="entity-row" {...linkHandlers(onOpen, onMenu)}>
      <EntityCover entity={entity} size={40} radius={6} />
      <span className="er-text">
        <span className="er-name" lang={titleLang(name)}>
          {name}
        </span>
        {sub && (
          <span className="er-sub" lang={joinedLang(sub)}>
            <MixedText text={sub} />
          </span>
        )}
      </span>
      {end}
      {onMenu && (
        <button
          type="button"
          className="icon-btn er-more"
          aria-label={moreText}
          onClick={(e) => {
            e.stopPropagation();
            onMenu(e);
          }}
        >
          <Icon name="bullet" size={18} />
        </button>
      )}
    </div>
  );
}
