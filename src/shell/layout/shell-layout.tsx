// The signed-in shell: title bar on top; below it the rail, the routed content and the side
// panel (right to left); the play bar at the bottom; the overlays above all. Each permanent
// region has its own guard, so one region that fails to render leaves the others working.
import { useLayoutEffect, useRef, useState } from 'react';
import { Outlet, useLocation } from 'react-router';
import { ScreenBoundary } from '../../components';
import { AmbientBackdrop, useWindowSize } from '../../ui';
import { useOverlayOpen } from '../overlays';
import { RegionBoundary } from '../region-boundary';
import { useRestoreScroll } from '../scroll-restore';
import { useShellPlayer, useShellSlots } from '../slots';
import { TitleBar, TitleBarFallback } from '../title-bar/title-bar';
import { EdgeSplitter } from './edge-splitter';
import { shellGeometry, type ShellGeometry } from './geometry';
import {
  DEFAULT_PANEL_WIDTH,
  DEFAULT_RAIL_WIDTH,
  layoutStore,
  OVERLAY_PANEL_BELOW,
  PANEL_LIMITS,
  RAIL_LIMITS,
  SLIM_RAIL_BELOW,
  type LayoutValues,
} from './layout-store';
import { PlaybarFallback, PlaybarSlot } from './playbar-slot';
import { RailColumn } from './rail-column';
import { SidePanel } from './side-panel';
import { STRIP_WIDTH } from './splitter-math';

// Releases read the window's width as it is at that moment, not as it was at the last render.
const overlayNow = () => window.innerWidth < OVERLAY_PANEL_BELOW;
const slimNow = () => window.innerWidth < SLIM_RAIL_BELOW;

function RailSplitter({ geo }: { geo: ShellGeometry }) {
  if (!geo.rail.resizable) return <div className="edge-gap" aria-hidden="true" />;
  const store = layoutStore.getState();
  return (
    <EdgeSplitter
      edge="left"
      placement="gap"
      state={geo.rail.state}
      limits={RAIL_LIMITS}
      label="تغییر اندازه کتابخانه"
      onDrag={(p) => store.previewEdge('rail', p)}
      onRelease={(result) => {
        const s = layoutStore.getState();
        s.settleRail(slimNow() ? { width: s.railWidth, collapsed: s.railCollapsed } : result);
      }}
      onReset={() => store.settleRail({ width: DEFAULT_RAIL_WIDTH, collapsed: false })}
    />
  );
}

function panelSplitter(geo: ShellGeometry, placement: 'gap' | 'inside') {
  const store = layoutStore.getState();
  return (
    <EdgeSplitter
      edge="right"
      placement={placement}
      state={geo.panel.state}
      limits={PANEL_LIMITS}
      label="تغییر اندازه پنل"
      onDrag={(p) => store.previewEdge('panel', p)}
      onRelease={(result) => layoutStore.getState().settlePanel(result, overlayNow())}
      onReset={() => layoutStore.getState().settlePanel({ width: DEFAULT_PANEL_WIDTH, collapsed: false }, overlayNow())}
    />
  );
}

/** Whether the panel's opening or closing animates from the width it had before. */
export function panelEnters(
  before: { open: boolean; overlay: boolean },
  now: { open: boolean; overlay: boolean; previewing: boolean; byApp: boolean },
): boolean {
  if (before.open === now.open) return false;
  if (before.overlay !== now.overlay || now.previewing || now.byApp) return false;
  return !(now.overlay && !now.open);
}

function PanelColumn({ geo, layout }: { geo: ShellGeometry; layout: LayoutValues }) {
  const { overlay, panel } = geo;
  const shownWidth = panel.full ?? panel.strip ?? STRIP_WIDTH;
  const before = useRef({ open: panel.open, overlay, width: shownWidth });
  const [enterFrom, setEnterFrom] = useState<number | null>(null);

  useLayoutEffect(() => {
    const prev = before.current;
    const now = { open: panel.open, overlay, previewing: layout.edgePreview.panel !== null, byApp: layout.panelByApp };
    if (panelEnters(prev, now)) setEnterFrom(prev.width);
    else if (prev.open !== panel.open) setEnterFrom(null);
    before.current = { open: panel.open, overlay, width: shownWidth };
  }, [panel.open, overlay, shownWidth, layout.edgePreview.panel, layout.panelByApp]);

  const entered = () => setEnterFrom(null);
  return (
    <>
      {panel.strip !== null && (
        <SidePanel collapsed overlay={overlay} width={panel.strip} enterFrom={overlay ? null : enterFrom} onEntered={entered} />
      )}
      {panel.full !== null && !overlay && <SidePanel collapsed={false} overlay={false} width={panel.full} enterFrom={enterFrom} onEntered={entered} />}
      {panel.full !== null && overlay && (
        <SidePanel
          collapsed={false}
          overlay
          floating
          width={panel.full}
          insideSplitter={panelSplitter(geo, 'inside')}
          enterFrom={enterFrom}
          onEntered={entered}
        />
      )}
      {panel.floatingStrip !== null && <SidePanel collapsed overlay floating width={panel.floatingStrip} />}
    </>
  );
}

function panelFallback(geo: ShellGeometry) {
  return <aside className="side-panel glass-shell collapsed failed" style={{ width: geo.panel.strip ?? STRIP_WIDTH }} />;
}

export function ShellLayout() {
  const layout = layoutStore();
  const { width } = useWindowSize();
  const geo = shellGeometry(layout, width);
  const location = useLocation();
  const player = useShellPlayer();
  const { overlays: Overlays } = useShellSlots();
  const covered = useOverlayOpen();
  const content = useRef<HTMLElement>(null);
  useRestoreScroll(content, location.key);
  const routeKey = location.pathname + location.search;

  return (
    <div className={`shell${geo.overlay ? ' narrow' : ''}`}>
      <AmbientBackdrop src={player.track?.image ?? null} />
      <RegionBoundary name="title bar" fallback={<TitleBarFallback />} resetKey={routeKey}>
        <TitleBar railWidth={geo.rail.width} railSlim={geo.rail.slim} />
      </RegionBoundary>
      <div className="shell-body" inert={covered}>
        <RegionBoundary name="rail" fallback={<nav className="rail glass-shell failed" style={{ width: geo.rail.width }} />} resetKey={routeKey}>
          <RailColumn width={geo.rail.width} slim={geo.rail.slim} toggle={() => layoutStore.getState().toggleRail()} />
        </RegionBoundary>
        <RailSplitter geo={geo} />
        <main className="shell-content glass-shell" ref={content}>
          <ScreenBoundary resetKey={routeKey}>
            {/* One screen per path: a new query keeps the screen (a search keeps its filter). */}
            <Outlet key={location.pathname} />
          </ScreenBoundary>
        </main>
        {panelSplitter(geo, 'gap')}
        <RegionBoundary name="side panel" fallback={panelFallback(geo)} resetKey={routeKey}>
          <PanelColumn geo={geo} layout={layout} />
        </RegionBoundary>
      </div>
      <div className="shell-foot" inert={covered}>
        <RegionBoundary name="play bar" fallback={<PlaybarFallback />} resetKey={routeKey}>
          <PlaybarSlot />
        </RegionBoundary>
      </div>
      {Overlays && (
        <RegionBoundary name="overlays" fallback={null} resetKey={routeKey}>
          <Overlays />
        </RegionBoundary>
      )}
    </div>
  );
}
