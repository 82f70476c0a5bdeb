// The arithmetic of the two splitters, kept free of events and stores so that each rule can be
// checked on its own. Widths are logical pixels; "travel" is already multiplied by the edge's
// direction factor, so a positive travel always grows the side.

/** A rail or panel: its open width and whether it is collapsed to the strip. */
export interface EdgeState {
  width: number;
  collapsed: boolean;
}

export interface EdgeLimits {
  min: number;
  max: number;
}

/** The width of a collapsed rail or panel. */
export const STRIP_WIDTH = 72;

/** A release this close to where the drag started changes nothing. */
const DEAD_ZONE = 16;
/** How far back in time the fling looks, and the travel below which there is none. */
export const FLING_WINDOW_MS = 120;
const FLING_MIN_TRAVEL = 3;
/** One arrow key press. */
export const KEY_STEP = 16;

export const clamp = (value: number, min: number, max: number): number => Math.min(max, Math.max(min, value));

/** -1 for the rail's splitter, +1 for the panel's: the page is right to left, so the rail sits at
 * the window's right edge and grows when its splitter moves left. */
export type EdgeSide = 'left' | 'right';
export const directionFactor = (edge: EdgeSide): -1 | 1 => (edge === 'left' ? -1 : 1);

/** Where a drag starts from: the strip when collapsed, else the open width. */
export const shownWidth = (state: EdgeState): number => (state.collapsed ? STRIP_WIDTH : state.width);

/** The width shown while dragging: the start width plus the travel, between the strip and the maximum. */
export function dragPreview(start: EdgeState, travel: number, limits: EdgeLimits): number {
  return Math.round(clamp(shownWidth(start) + travel, STRIP_WIDTH, limits.max));
}

export interface TravelSample {
  at: number;
  travel: number;
}

/** The direction of the last moments of a drag: +1 growing, -1 shrinking, 0 none. */
export function flingOf(samples: readonly TravelSample[], now: number): -1 | 0 | 1 {
  const recent = samples.filter((s) => now - s.at <= FLING_WINDOW_MS);
  if (recent.length < 2) return 0;
  const diff = recent[recent.length - 1]!.travel - recent[0]!.travel;
  if (Math.abs(diff) < FLING_MIN_TRAVEL) return 0;
  return diff > 0 ? 1 : -1;
}

/** What a drag released at preview `p` settles to. */
export function releaseResult(p: number, before: EdgeState, limits: EdgeLimits, fling: -1 | 0 | 1): EdgeState {
  const open = (width: number): EdgeState => ({ width: clamp(width, limits.min, limits.max), collapsed: false });
  const collapsed: EdgeState = { width: before.width, collapsed: true };
  if (p >= limits.min) return open(p);
  if (Math.abs(p - shownWidth(before)) < DEAD_ZONE) return before.collapsed ? collapsed : open(p);
  if (p <= STRIP_WIDTH) return collapsed;
  if (fling === 0) return before.collapsed ? open(limits.min) : collapsed;
  return fling > 0 ? open(limits.min) : collapsed;
}

/** Resizing by a signed amount, as the arrow keys do. */
export function resizeBy(state: EdgeState, amount: number, limits: EdgeLimits): EdgeState {
  if (state.collapsed) return amount > 0 ? { width: state.width, collapsed: false } : state;
  if (amount < 0 && state.width <= limits.min) return { width: state.width, collapsed: true };
  return { width: clamp(state.width + amount, limits.min, limits.max), collapsed: false };
}

export interface SplitterKey {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  repeat: boolean;
}

/**
 * The result of a key on a focused splitter: a state to release, `'ignored'` for a key that the
 * splitter handles but that does nothing now (its default is still prevented), or null for a
 * key that is not the splitter's.
 */
export function keyResult(event: SplitterKey, state: EdgeState, limits: EdgeLimits, edge: EdgeSide): EdgeState | 'ignored' | null {
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return null;
  const factor = directionFactor(edge);
  let result: EdgeState;
  switch (event.key) {
    case 'ArrowRight':
      result = resizeBy(state, KEY_STEP * factor, limits);
      break;
    case 'ArrowLeft':
      result = resizeBy(state, -KEY_STEP * factor, limits);
      break;
    case 'Enter':
      if (event.repeat) return 'ignored';
      result = { width: state.width, collapsed: !state.collapsed };
      break;
    case 'Home':
      if (event.repeat) return 'ignored';
      result = { width: state.width, collapsed: true };
      break;
    case 'End':
      if (event.repeat) return 'ignored';
      result = { width: limits.max, collapsed: false };
      break;
    default:
      return null;
  }
  return result.width === state.width && result.collapsed === state.collapsed ? 'ignored' : result;
}
