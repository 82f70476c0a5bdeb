// The side panel's frame: the tabs (now playing, queue, lyrics), the body of the chosen tab and
// the toggle. Collapsed, it is a strip of one button per tab.
import type { ReactNode } from 'react';
import { Icon, images } from '../../ui';
import { useShellPlayer, useShellSlots, type LyricsKind } from '../slots';
import { layoutStore, type PanelTab } from './layout-store';

interface TabInfo {
  tab: PanelTab;
  label: string;
  icon: string;
}

export const panelTabs: readonly TabInfo[] = [
  { tab: 'now', label: 'در حال پخش', icon: 'musical-box' },
  { tab: 'queue', label: 'صف پخش', icon: 'list' },
  { tab: 'lyrics', label: 'متن آهنگ', icon: 'microphone' },
];

export interface SidePanelProps {
  collapsed: boolean;
  /** Floating over the content (narrow windows). */
  overlay: boolean;
  width: number;
  floating?: boolean;
  /** The splitter at the floating panel's outer edge. */
  insideSplitter?: ReactNode;
  /** The width the panel grows from as it opens (`--panel-from`), or null. */
  enterFrom?: number | null;
  onEntered?(): void;
}

const lyricsIcon = (lyrics: LyricsKind | undefined) => (lyrics === 'synced' ? 'microphone-synced' : 'microphone');

function PanelBody({ tab }: { tab: PanelTab }) {
  const slots = useShellSlots();
  const { track } = useShellPlayer();
  if (!track) {
    return (
      <div className="panel-empty">
        <img src={images.logoPlaceholder} alt="" draggable={false} />
        <p>آهنگی در حال پخش نیست</p>
      </div>
    );
  }
  const Content = tab === 'now' ? slots.nowPlaying : tab === 'queue' ? slots.queue : slots.lyrics;
  return <div className="panel-body">{Content ? <Content /> : <p className="panel-soon">بهزودی</p>}</div>;
}

export function SidePanel(props: SidePanelProps) {
  const { collapsed, overlay, width, floating = false } = props;
  const tab = layoutStore((s) => s.panelTab);
  const player = useShellPlayer();
  const actions = layoutStore.getState();
  const noLyrics = player.hasQueue && (player.track?.lyrics ?? 'none') === 'none';

  const toggle = (
    <button
      type="button"
      className="panel-toggle icon-btn"
      aria-label={collapsed ? 'باز کردن پنل' : 'جمع کردن پنل'}
      title={collapsed ? 'باز کردن پنل' : 'جمع کردن پنل'}
      onClick={() => layoutStore.getState().toggleNowPlaying(overlay)}
    >
      <Icon name={collapsed ? 'chevron-rt' : 'chevron-lt'} size={18} />
    </button>
  );

  const style: Record<string, string | number> = { width };
  if (props.enterFrom != null) style['--panel-from'] = `${props.enterFrom}px`;
  const className = ['side-panel', 'glass-shell', collapsed && 'collapsed', floating && 'floating', props.enterFrom != null && 'entering']
    .filter(Boolean)
    .join(' ');

  return (
    <aside
      className={className}
      aria-label="در حال پخش"
      style={style}
      onAnimationEnd={(e) => {
        if (e.animationName === 'panel-enter') props.onEntered?.();
      }}
    >
      {collapsed ? (
        <>
          <div className="panel-strip-tabs">
            {panelTabs.map((t) => (
              <button
                key={t.tab}
                type="button"
                className={`icon-btn panel-strip-tab${t.tab === 'lyrics' && noLyrics ? ' dim' : ''}`}
                aria-label={t.label}
                title={t.label}
                onClick={() => actions.showPanelTab(t.tab, overlay)}
              >
                <Icon name={t.tab === 'lyrics' ? lyricsIcon(player.track?.lyrics) : t.icon} size={22} />
              </button>
            ))}
          </div>
          {toggle}
        </>
      ) : (
        <>
          {props.insideSplitter}
          <div className="segmented panel-tabs" role="tablist">
            {panelTabs.map((t) => (
              <button
                key={t.tab}
                type="button"
                role="tab"
                aria-selected={t.tab === tab}
                className={t.tab === tab ? 'on' : undefined}
                onClick={() => actions.setPanelTab(t.tab)}
              >
                {t.label}
              </button>
            ))}
          </div>
          <PanelBody tab={tab} />
          {toggle}
        </>
      )}
    </aside>
  );
}
