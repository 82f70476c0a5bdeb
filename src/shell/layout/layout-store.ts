// The signed-in shell's layout: the rail's and the side panel's widths and open states, the
// panel's tab, the overlay panel of narrow windows and the splitters' live previews. Four of
// the values persist in the state file `layout`.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { stateFiles } from '../../platform/native';
import { clamp, type EdgeLimits, type EdgeState } from './splitter-math';

export const RAIL_LIMITS: EdgeLimits = { min: 240, max: 280 };
export const PANEL_LIMITS: EdgeLimits = { min: 300, max: 480 };
export const DEFAULT_RAIL_WIDTH = 280;
export const DEFAULT_PANEL_WIDTH = 360;
/** Below this inner width the rail is slim whatever the user chose. */
export const SLIM_RAIL_BELOW = 1100;
/** Below this inner width the panel floats over the content instead of taking a column. */
export const OVERLAY_PANEL_BELOW = 1200;

export const LAYOUT_STATE = 'layout';
const SAVE_DELAY_MS = 300;

export type PanelTab = 'now' | 'queue' | 'lyrics';
export type LayoutEdge = 'rail' | 'panel';

export interface PersistedLayout {
  railCollapsed: boolean;
  railWidth: number;
  panelOpen: boolean;
  panelWidth: number;
}

export interface LayoutValues extends PersistedLayout {
  /** The docked panel is held closed because nothing has been queued yet. */
  idle: boolean;
  overlayOpen: boolean;
  /** The last change of the panel came from the application, so it does not animate in. */
  panelByApp: boolean;
  panelTab: PanelTab;
  edgePreview: Record<LayoutEdge, number | null>;
}

export interface LayoutActions {
  setOverlayOpen(open: boolean): void;
  toggleNowPlaying(overlay: boolean): void;
  setPanelTab(tab: PanelTab): void;
  /** Shows the panel on `tab`, or hides it when it is shown on that tab already. */
  showPanelTab(tab: PanelTab, overlay: boolean): void;
  setPanelWidth(width: number): void;
  setPanelOpen(open: boolean): void;
  togglePanel(): void;
  setRailWidth(width: number): void;
  previewEdge(edge: LayoutEdge, width: number | null): void;
  settleRail(result: EdgeState): void;
  settlePanel(result: EdgeState, overlay: boolean): void;
  toggleRail(): void;
  /** Reads `layout` once; anything missing or malformed leaves the current values. */
  restore(): Promise<void>;
}

export type Layout = LayoutValues & LayoutActions;
export type LayoutStore = UseBoundStore<StoreApi<Layout>>;

export const initialLayout: LayoutValues = {
  railCollapsed: false,
  railWidth: DEFAULT_RAIL_WIDTH,
  panelOpen: true,
  idle: false,
  panelWidth: DEFAULT_PANEL_WIDTH,
  overlayOpen: false,
  panelByApp: false,
  panelTab: 'now',
  edgePreview: { rail: null, panel: null },
};

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/**
 * The stored layout, each value checked on its own: a flag that is not exactly the
 * non-default value, or a width that is not a finite number, falls back to its default, so one
 * damaged value never takes the others with it. Null when the text is not a JSON object.
 */
export function parseStoredLayout(text: string | null | undefined): PersistedLayout | null {
  if (typeof text !== 'string') return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const stored = value as Record<string, unknown>;
  return {
    railCollapsed: stored.railCollapsed === true,
    railWidth: finite(stored.railWidth) ? clamp(stored.railWidth, RAIL_LIMITS.min, RAIL_LIMITS.max) : DEFAULT_RAIL_WIDTH,
    panelOpen: stored.panelOpen !== false,
    panelWidth: finite(stored.panelWidth) ? clamp(stored.panelWidth, PANEL_LIMITS.min, PANEL_LIMITS.max) : DEFAULT_PANEL_WIDTH,
  };
}

export interface LayoutStatePort {
  load(name: string): Promise<string | null>;
  save(name: string, json: string): Promise<unknown>;
}

const persisted = (s: PersistedLayout): PersistedLayout => ({
  railCollapsed: s.railCollapsed,
  railWidth: s.railWidth,
  panelOpen: s.panelOpen,
  panelWidth: s.panelWidth,
});

const samePersisted = (a: PersistedLayout, b: PersistedLayout): boolean =>
  a.railCollapsed === b.railCollapsed && a.railWidth === b.railWidth && a.panelOpen === b.panelOpen && a.panelWidth === b.panelWidth;

/** The docked panel is shown when it is open and not held back for an empty queue. */
export const dockedPanelShown = (s: Pick<LayoutValues, 'panelOpen' | 'idle'>): boolean => s.panelOpen && !s.idle;

export function createLayoutStore(states: LayoutStatePort = stateFiles): LayoutStore {
  const store = create<Layout>()((set, get) => {
    // Every change but the restore is the user's (or a caller acting for the user).
    const change = (patch: Partial<LayoutValues>) => set({ ...patch, panelByApp: false });
    const openPatch = (open: boolean): Partial<LayoutValues> => (open ? { panelOpen: true, idle: false } : { panelOpen: false });
    return {
      ...initialLayout,
      setOverlayOpen: (open) => change({ overlayOpen: open }),
      toggleNowPlaying(overlay) {
        const s = get();
        if (overlay) change({ overlayOpen: !s.overlayOpen });
        else if (s.idle) change({ idle: false, panelOpen: true });
        else change({ panelOpen: !s.panelOpen });
      },
      setPanelTab: (tab) => change({ panelTab: tab }),
      showPanelTab(tab, overlay) {
        const s = get();
        const shown = overlay ? s.overlayOpen : dockedPanelShown(s);
        if (shown && s.panelTab === tab) change(overlay ? { overlayOpen: false } : { panelOpen: false });
        else change({ panelTab: tab, ...(overlay ? { overlayOpen: true } : openPatch(true)) });
      },
      setPanelWidth: (width) => change({ panelWidth: Math.round(clamp(width, PANEL_LIMITS.min, PANEL_LIMITS.max)) }),
      setPanelOpen: (open) => change(openPatch(open)),
      togglePanel() {
        const s = get();
        change(openPatch(s.idle || !s.panelOpen));
      },
      setRailWidth: (width) => change({ railWidth: Math.round(clamp(width, RAIL_LIMITS.min, RAIL_LIMITS.max)) }),
      previewEdge: (edge, width) => change({ edgePreview: { ...get().edgePreview, [edge]: width } }),
      settleRail: (result) =>
        change({
          railCollapsed: result.collapsed,
          railWidth: clamp(result.width, RAIL_LIMITS.min, RAIL_LIMITS.max),
          edgePreview: { ...get().edgePreview, rail: null },
        }),
      settlePanel(result, overlay) {
        const s = get();
        const patch: Partial<LayoutValues> = {
          panelWidth: clamp(result.width, PANEL_LIMITS.min, PANEL_LIMITS.max),
          edgePreview: { ...s.edgePreview, panel: null },
        };
        if (overlay) patch.overlayOpen = !result.collapsed;
        else if (!result.collapsed || dockedPanelShown(s)) Object.assign(patch, openPatch(!result.collapsed));
        change(patch);
      },
      toggleRail: () => change({ railCollapsed: !get().railCollapsed }),
      async restore() {
        let text: string | null = null;
        try {
          text = await states.load(LAYOUT_STATE);
        } catch {
          return;
        }
        const stored = parseStoredLayout(text);
        if (stored) set({ ...stored, panelByApp: true });
      },
    };
  });

  let timer: ReturnType<typeof setTimeout> | undefined;
  store.subscribe((state, previous) => {
    if (samePersisted(state, previous)) return;
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      states.save(LAYOUT_STATE, JSON.stringify(persisted(store.getState()))).catch(() => undefined);
    }, SAVE_DELAY_MS);
  });
  return store;
}

/** The page's one layout store. */
export const layoutStore: LayoutStore = createLayoutStore();

/**
 * Holds the docked panel closed until the player first has a queue. Called once the player has
 * restored its state at start-up: with a queue already there the panel simply follows the
 * restored `panelOpen`. Returns a function that stops waiting.
 */
export function holdPanelUntilQueued(
  store: Pick<LayoutStore, 'setState'>,
  hasQueue: boolean,
  subscribe: (listener: (hasQueue: boolean) => void) => () => void,
): () => void {
  if (hasQueue) return () => undefined;
  store.setState({ idle: true, panelByApp: true });
  let done = false;
  let unsubscribe: (() => void) | undefined;
  const stop = () => {
    done = true;
    unsubscribe?.();
  };
  unsubscribe = subscribe((queued) => {
    if (done || !queued) return;
    store.setState({ idle: false, panelByApp: true });
    stop();
  });
  if (done) unsubscribe();
  return stop;
}
