// What other features put into the signed-in shell. The shell owns the frames (title bar,
// rail column, content, side panel, play bar footer); these fill them. Every slot is optional:
// an empty one shows the frame's own empty state. Hooks given here are called on every render
// of their region, so they must be the same functions for the page's life.
import { createContext, useContext, type ComponentType } from 'react';

export type LyricsKind = 'synced' | 'plain' | 'none';

/** What the layout needs to know of the player. */
export interface ShellPlayerView {
  /** The current track, or null when none is current. */
  track: { image: string | null; lyrics: LyricsKind } | null;
  /** Whether the player has a queue at all. */
  hasQueue: boolean;
}

export interface RailSlotProps {
  /** The rail shows only covers (collapsed, forced slim, or dragged below its minimum). */
  slim: boolean;
  /** The rail's own collapse button runs this. */
  toggle(): void;
}

export interface RecentSearchesSlotProps {
  /** Closes the popover (an entry opened, or the list was emptied). */
  close(): void;
}

export interface ShellSlots {
  /** The play bar's three parts: now playing (start), transport (centre), extras (end). */
  playbarStart?: ComponentType;
  playbarCentre?: ComponentType;
  playbarEnd?: ComponentType;
  /** The side panel's tab contents, shown while a track is current. */
  nowPlaying?: ComponentType;
  queue?: ComponentType;
  lyrics?: ComponentType;
  /** The library rail's contents. */
  rail?: ComponentType<RailSlotProps>;
  /** Full-screen layers and hosts drawn above the shell (full player, shorts, menus, dialogs). */
  overlays?: ComponentType;
  usePlayerView?: () => ShellPlayerView;
  /** Title bar: the window's caption buttons, the avatar with its menu, the recent searches. */
  captionButtons?: ComponentType;
  avatar?: ComponentType;
  recentSearches?: ComponentType<RecentSearchesSlotProps>;
  useUnreadCount?: () => number;
  /** The in-app route of a pasted link to one of the program's screens, or null. */
  linkToRoute?(text: string): string | null;
}

export const ShellSlotsContext = createContext<ShellSlots>({});

export function useShellSlots(): ShellSlots {
  return useContext(ShellSlotsContext);
}

const noPlayer: ShellPlayerView = { track: null, hasQueue: false };
const usePlayerNone = () => noPlayer;
const useUnreadNone = () => 0;

export function useShellPlayer(): ShellPlayerView {
  return (useShellSlots().usePlayerView ?? usePlayerNone)();
}

export function useUnreadCount(): number {
  return (useShellSlots().useUnreadCount ?? useUnreadNone)();
}
