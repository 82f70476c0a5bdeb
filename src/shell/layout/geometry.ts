// What the body row shows for a layout and a window width: the rail's width and slimness, and
// which of the panel's forms (docked strip, floating strip, full panel) are on screen.
import { dockedPanelShown, OVERLAY_PANEL_BELOW, PANEL_LIMITS, RAIL_LIMITS, SLIM_RAIL_BELOW, type LayoutValues } from './layout-store';
import { STRIP_WIDTH, type EdgeState } from './splitter-math';

export interface ShellGeometry {
  /** The window is too narrow for an open rail. */
  forcedSlim: boolean;
  /** The window is too narrow for a docked panel: it floats over the content. */
  overlay: boolean;
  rail: { width: number; slim: boolean; resizable: boolean; state: EdgeState };
  panel: {
    open: boolean;
    /** The docked 72 px strip (wider while a closed docked panel is being dragged open). */
    strip: number | null;
    /** A collapsed panel floating at the preview width while a closed overlay panel is dragged. */
    floatingStrip: number | null;
    /** The full panel's width, when it is open. */
    full: number | null;
    state: EdgeState;
  };
}

export function shellGeometry(s: LayoutValues, windowWidth: number): ShellGeometry {
  const forcedSlim = windowWidth < SLIM_RAIL_BELOW;
  const overlay = windowWidth < OVERLAY_PANEL_BELOW;

  const railPreview = forcedSlim ? null : s.edgePreview.rail;
  const rail =
    railPreview !== null
      ? { width: railPreview, slim: railPreview < RAIL_LIMITS.min }
      : s.railCollapsed || forcedSlim
        ? { width: STRIP_WIDTH, slim: true }
        : { width: s.railWidth, slim: false };

  const baseOpen = overlay ? s.overlayOpen : dockedPanelShown(s);
  const preview = s.edgePreview.panel;
  const open = preview !== null ? preview >= PANEL_LIMITS.min : baseOpen;
  const strip = overlay || !open ? (!overlay && preview !== null ? preview : STRIP_WIDTH) : null;
  const floatingStrip = overlay && !open && preview !== null && preview > STRIP_WIDTH ? preview : null;

  return {
    forcedSlim,
    overlay,
    rail: { ...rail, resizable: !forcedSlim, state: { width: s.railWidth, collapsed: s.railCollapsed } },
    panel: {
      open,
      strip,
      floatingStrip,
      full: open ? (preview ?? s.panelWidth) : null,
      state: { width: s.panelWidth, collapsed: !baseOpen },
    },
  };
}
