// The title bar's search field: typing searches (replacing the entry while already on the
// search page), the recent searches open under it, and a pasted link to one of the program's
// screens opens that screen instead of being pasted.
import { useEffect, useRef, useState, type ClipboardEvent } from 'react';
import { useLocation } from 'react-router';
import { SearchInput } from '../../features/search';
import { Icon } from '../../ui';
import { useShellRouting } from '../app-navigation';
import { RegionBoundary } from '../region-boundary';
import { useShellSlots } from '../slots';

const SEARCH_PATH = '/search';

/** The field's width for a window width: the window less 812 px, between 280 and 480. */
export const searchFieldWidth = (windowWidth: number): number => Math.min(480, Math.max(280, windowWidth - 812));

/** Where a search for `text` goes. */
export function searchTarget(text: string): string {
  return text.trim() === '' ? SEARCH_PATH : `${SEARCH_PATH}?${new URLSearchParams({ q: text })}`;
}

let focusHandle: (() => void) | null = null;

/** The search shortcut: focuses the field, selects its text and opens the recent searches. */
export function focusTitleSearch(): void {
  focusHandle?.();
}

export function TitleSearch({ width }: { width: number }) {
  const location = useLocation();
  const { recentSearches: RecentSearches, linkToRoute } = useShellSlots();
  const onSearchPage = location.pathname === SEARCH_PATH;
  const value = onSearchPage ? (new URLSearchParams(location.search).get('q') ?? '') : '';
  const input = useRef<HTMLInputElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const [popoverOpen, setPopoverOpen] = useState(false);
  const canPop = RecentSearches !== undefined;
  const { router, navigation } = useShellRouting();

  // The router's location at the moment of the navigation, not the one of the last render: a
  // change still waiting out its pause may fire after the route has moved.
  const search = (text: string) => {
    navigation.navigate(searchTarget(text), { replace: router.state.location.pathname === SEARCH_PATH });
  };

  useEffect(() => {
    focusHandle = () => {
      const el = input.current;
      if (!el) return;
      el.focus();
      el.select();
      if (canPop) setPopoverOpen(true);
    };
    return () => {
      focusHandle = null;
    };
  }, [canPop]);

  useEffect(() => {
    if (!popoverOpen) return;
    const onPress = (event: PointerEvent) => {
      const target = event.target instanceof Node ? event.target : null;
      if (target && (input.current?.contains(target) || popover.current?.contains(target))) return;
      setPopoverOpen(false);
      input.current?.blur();
    };
    window.addEventListener('pointerdown', onPress, true);
    return () => window.removeEventListener('pointerdown', onPress, true);
  }, [popoverOpen]);

  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    if (!linkToRoute) return;
    const route = linkToRoute(event.clipboardData.getData('text'));
    if (route === null || route === '/') return;
    event.preventDefault();
    event.currentTarget.blur();
    setPopoverOpen(false);
    navigation.navigate(route);
  };

  const browseOn = (onSearchPage && value === '') || location.pathname.startsWith('/discover/');
  return (
    <div className="tb-search" style={{ width }} data-shell-no-drag="">
      <SearchInput
        ref={input}
        className="tb-search-input"
        title="Ctrl+K"
        value={value}
        placeholder="چی میخوای گوش بدی؟"
        onChange={search}
        onSubmit={search}
        onEscape={() => {
          setPopoverOpen(false);
          input.current?.blur();
        }}
        onPaste={onPaste}
        onPointerDown={(event) => {
          if (canPop && event.currentTarget.value.trim() === '') setPopoverOpen(true);
        }}
      />
      <span className="tb-search-divider" aria-hidden="true" />
      <button
        type="button"
        className={`tb-browse icon-btn${browseOn ? ' on' : ''}`}
        aria-label="کاوش"
        title="کاوش"
        onClick={() => navigation.navigate(SEARCH_PATH)}
      >
        <Icon name={browseOn ? 'categories-fill' : 'categories'} size={20} />
      </button>
      {popoverOpen && RecentSearches && (
        <div
          ref={popover}
          className="tb-recent glass-menu"
          onMouseDown={(event) => {
            // A press inside leaves the focus in the field.
            if (!(event.target instanceof HTMLInputElement)) event.preventDefault();
          }}
        >
          {/* The list comes from a stored file: a bad entry costs the popover, not the title bar. */}
          <RegionBoundary name="recent searches" fallback={null}>
            <RecentSearches close={() => setPopoverOpen(false)} />
          </RegionBoundary>
        </div>
      )}
    </div>
  );
}
