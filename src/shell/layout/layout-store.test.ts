import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { shellGeometry } from './geometry';
import { createLayoutStore, holdPanelUntilQueued, initialLayout, parseStoredLayout, type LayoutValues } from './layout-store';

function memoryStates(stored: Record<string, string | null> = {}) {
  const saves: Array<[string, string]> = [];
  return {
    saves,
    load: vi.fn(async (name: string) => stored[name] ?? null),
    save: vi.fn(async (name: string, json: string) => {
      saves.push([name, json]);
      return null;
    }),
  };
}

const defaults = { railCollapsed: false, railWidth: 280, panelOpen: true, panelWidth: 360 };

describe('restoring the layout', () => {
  it.each([
    // each value is checked on its own; a bad one falls back alone
    ['clamps widths into their limits', { railWidth: 500, panelWidth: 100 }, { ...defaults, railWidth: 280, panelWidth: 300 }],
    ['keeps widths inside the limits', { railWidth: 250.5, panelWidth: 420 }, { ...defaults, railWidth: 250.5, panelWidth: 420 }],
    ['a text for panelOpen keeps the panel open', { panelOpen: 'no' }, defaults],
    ['only false closes the panel', { panelOpen: false }, { ...defaults, panelOpen: false }],
    ['only true collapses the rail', { railCollapsed: 1 }, defaults],
    ['a collapsed rail', { railCollapsed: true }, { ...defaults, railCollapsed: true }],
    ['widths that are not finite numbers', { railWidth: '250', panelWidth: null }, defaults],
    ['an infinite width from a huge number', { railWidth: 1e400 }, defaults],
    ['one damaged value spares the others', { railCollapsed: true, railWidth: {}, panelOpen: false, panelWidth: 400 }, { railCollapsed: true, railWidth: 280, panelOpen: false, panelWidth: 400 }],
  ])('%s', (_name, stored, expected) => {
    expect(parseStoredLayout(JSON.stringify(stored))).toEqual(expected);
  });

  it.each([
    ['missing', null],
    ['not JSON', '{"railWidth":'],
    ['null', 'null'],
    ['a number', '42'],
    ['a list', '[true, 250]'],
  ])('leaves the values alone when the text is %s', async (_name, text) => {
    const store = createLayoutStore(memoryStates({ layout: text }));
    store.setState({ railWidth: 250 });
    await store.getState().restore();
    expect(store.getState().railWidth).toBe(250);
    expect(store.getState().panelByApp).toBe(false);
  });

  it('applies the stored values as the application’s change, and survives a failed read', async () => {
    const store = createLayoutStore(memoryStates({ layout: '{"panelOpen":false,"railWidth":260}' }));
    await store.getState().restore();
    expect(store.getState()).toMatchObject({ panelOpen: false, railWidth: 260, panelByApp: true });

    const failing = createLayoutStore({ load: () => Promise.reject(new Error('disk')), save: async () => null });
    await expect(failing.getState().restore()).resolves.toBeUndefined();
    expect(failing.getState().railWidth).toBe(280);
  });
});

describe('saving the layout', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('writes the four values 300 ms after the last change, and ignores other changes', async () => {
    const states = memoryStates();
    const store = createLayoutStore(states);
    store.getState().setPanelTab('queue');
    store.getState().setOverlayOpen(true);
    vi.advanceTimersByTime(1000);
    expect(states.saves).toEqual([]);

    store.getState().setRailWidth(250);
    vi.advanceTimersByTime(200);
    store.getState().setPanelWidth(400);
    vi.advanceTimersByTime(299);
    expect(states.saves).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(states.saves).toEqual([['layout', JSON.stringify({ railCollapsed: false, railWidth: 250, panelOpen: true, panelWidth: 400 })]]);
  });

  it('ignores a failed write', async () => {
    const store = createLayoutStore({ load: async () => null, save: () => Promise.reject(new Error('full')) });
    store.getState().toggleRail();
    vi.advanceTimersByTime(300);
    await vi.runAllTimersAsync();
    expect(store.getState().railCollapsed).toBe(true);
  });
});

describe('store methods', () => {
  const make = (patch: Partial<LayoutValues> = {}) => {
    const store = createLayoutStore(memoryStates());
    store.setState({ ...patch });
    return store;
  };

  it('clamps and rounds widths set directly', () => {
    const store = make();
    store.getState().setRailWidth(300.4);
    store.getState().setPanelWidth(333.6);
    expect(store.getState()).toMatchObject({ railWidth: 280, panelWidth: 334 });
  });

  it.each([
    ['overlay toggles the overlay panel', { overlayOpen: false }, true, { overlayOpen: true }],
    ['an idle docked panel opens', { idle: true, panelOpen: false }, false, { idle: false, panelOpen: true }],
    ['a docked panel toggles', { panelOpen: true }, false, { panelOpen: false }],
  ])('toggleNowPlaying: %s', (_name, patch, overlay, expected) => {
    const store = make({ ...patch, panelByApp: true });
    store.getState().toggleNowPlaying(overlay);
    expect(store.getState()).toMatchObject({ ...expected, panelByApp: false });
  });

  it.each([
    ['shows another tab', { panelTab: 'now' as const }, false, { panelTab: 'queue', panelOpen: true }],
    ['hides the panel shown on that tab', { panelTab: 'queue' as const }, false, { panelTab: 'queue', panelOpen: false }],
    ['opens a closed panel on the tab', { panelTab: 'queue' as const, panelOpen: false }, false, { panelOpen: true }],
    ['opens an idle panel', { panelTab: 'queue' as const, idle: true }, false, { panelOpen: true, idle: false }],
    ['works on the overlay panel', { panelTab: 'queue' as const, overlayOpen: true }, true, { overlayOpen: false, panelOpen: true }],
  ])('showPanelTab(queue): %s', (_name, patch, overlay, expected) => {
    const store = make(patch);
    store.getState().showPanelTab('queue', overlay);
    expect(store.getState()).toMatchObject(expected);
  });

  it.each([
    ['settles an open result', { panelOpen: false }, { width: 500, collapsed: false }, false, { panelWidth: 480, panelOpen: true }],
    ['collapses a shown panel', {}, { width: 360, collapsed: true }, false, { panelOpen: false }],
    ['collapsing a panel held idle changes nothing else', { idle: true }, { width: 350, collapsed: true }, false, { panelWidth: 350, panelOpen: true, idle: true }],
    ['with overlay only the overlay opens', { panelOpen: false }, { width: 320, collapsed: false }, true, { overlayOpen: true, panelOpen: false }],
  ])('settlePanel: %s', (_name, patch, result, overlay, expected) => {
    const store = make({ ...patch, edgePreview: { rail: null, panel: 250 } });
    store.getState().settlePanel(result, overlay);
    expect(store.getState()).toMatchObject({ ...expected, edgePreview: { rail: null, panel: null } });
  });

  it('holds the panel until the first queue, without animating it in', () => {
    const store = make();
    let listener: (queued: boolean) => void = () => undefined;
    const unsubscribe = vi.fn();
    holdPanelUntilQueued(store, false, (l) => {
      listener = l;
      return unsubscribe;
    });
    expect(store.getState()).toMatchObject({ idle: true, panelByApp: true });
    listener(false);
    expect(store.getState().idle).toBe(true);
    listener(true);
    expect(store.getState()).toMatchObject({ idle: false, panelByApp: true });
    expect(unsubscribe).toHaveBeenCalled();

    const restored = make({ panelOpen: false });
    const subscribe = vi.fn(() => () => undefined);
    holdPanelUntilQueued(restored, true, subscribe);
    expect(subscribe).not.toHaveBeenCalled();
    expect(restored.getState()).toMatchObject({ idle: false, panelOpen: false });
  });
});

describe('geometry', () => {
  const at = (patch: Partial<LayoutValues>, width: number) => shellGeometry({ ...initialLayout, ...patch }, width);

  it('forces a slim, fixed rail below 1100 px and floats the panel below 1200 px', () => {
    expect(at({}, 1200)).toMatchObject({ forcedSlim: false, overlay: false });
    const mid = at({}, 1150);
    expect(mid).toMatchObject({ forcedSlim: false, overlay: true });
    expect(mid.rail).toMatchObject({ width: 280, slim: false, resizable: true });

    const narrow = at({ overlayOpen: false }, 1050);
    expect(narrow.rail).toMatchObject({ width: 72, slim: true, resizable: false });
    expect(narrow.panel).toMatchObject({ open: false, strip: 72, full: null });
    expect(at({ overlayOpen: true }, 1050).panel).toMatchObject({ open: true, strip: 72, full: 360 });
    expect(at({}, 1440).panel).toMatchObject({ open: true, full: 360, strip: null, floatingStrip: null });
  });

  it.each([
    ['rail preview below its minimum counts as slim', { edgePreview: { rail: 200, panel: null } }, 1440, 'rail', { width: 200, slim: true }],
    ['no rail preview applies to a forced slim rail', { edgePreview: { rail: 260, panel: null } }, 1050, 'rail', { width: 72, slim: true }],
    ['a closed docked panel being dragged widens its strip', { panelOpen: false, edgePreview: { rail: null, panel: 200 } }, 1440, 'panel', { open: false, strip: 200 }],
    ['a preview of 300 or more opens the panel', { panelOpen: false, edgePreview: { rail: null, panel: 300 } }, 1440, 'panel', { open: true, full: 300, strip: null }],
    ['an idle panel is closed', { idle: true }, 1440, 'panel', { open: false, strip: 72, state: { width: 360, collapsed: true } }],
    ['a closed overlay panel being dragged floats at the preview', { edgePreview: { rail: null, panel: 180 } }, 1000, 'panel', { open: false, strip: 72, floatingStrip: 180 }],
  ] as const)('%s', (_name, patch, width, part, expected) => {
    expect(at(patch, width)[part]).toMatchObject(expected);
  });
});
