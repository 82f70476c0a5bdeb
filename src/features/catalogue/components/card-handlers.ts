import type { KeyboardEvent, MouseEvent } from 'react';

/**
 * What makes an element open like a link: focusable, role "link", a click or Enter on the
 * element itself opens, a context-menu press opens the item menu (the browser's stays shut).
 */
export function linkHandlers(onOpen: (() => void) | undefined, onMenu: ((event: MouseEvent) => void) | undefined) {
  return {
    role: 'link' as const,
    tabIndex: 0,
    onClick: () => onOpen?.(),
    onKeyDown: (e: KeyboardEvent) => {
      if (e.key === 'Enter' && e.target === e.currentTarget) {
        e.preventDefault();
        onOpen?.();
      }
    },
    onContextMenu: (e: MouseEvent) => {
      if (!onMenu) return;
      e.preventDefault();
      onMenu(e);
    },
  };
}
