// The signed-in window's own title bar (the window has no native frame): brand and history
// buttons at the start, home, search and browse in the centre, notices, the avatar and the
// caption buttons at the end. The bar itself moves the window; its buttons and field do not.
import { useLocation } from 'react-router';
import logoDay from '../../assets/images/logo-day@2x.png';
import logoNight from '../../assets/images/logo-night@2x.png';
import { toPersianDigits } from '../../platform/text';
import { Icon, images, useWindowSize } from '../../ui';
import { useShellRouting } from '../app-navigation';
import { RegionBoundary } from '../region-boundary';
import { useShellSlots, useUnreadCount } from '../slots';
import { searchFieldWidth, TitleSearch } from './title-search';

const BRAND_ALT = 'rizav uvaro';

/** The unread badge's text: nothing at 0, the Persian number up to 99, "۹۹+" above. */
export function unreadBadgeText(count: number): string {
  if (!(count > 0)) return '';
  return count > 99 ? '۹۹+' : toPersianDigits(Math.floor(count));
}

function Brand({ width, slim }: { width: number; slim: boolean }) {
  const [night, day] = slim ? [logoNight, logoDay] : [images.logoTypoNight, images.logoTypo];
  return (
    <div className={`tb-brand${slim ? ' slim' : ''}`} style={{ width }}>
      <img className="logo-night" src={night} alt={BRAND_ALT} draggable={false} />
      <img className="logo-day" src={day} alt={BRAND_ALT} draggable={false} />
    </div>
  );
}

function NoticesButton() {
  const { pathname } = useLocation();
  const { navigation } = useShellRouting();
  const count = useUnreadCount();
  const badge = unreadBadgeText(count);
  const current = pathname === '/notifications';
  return (
    <button
      type="button"
      className={`tb-notices icon-btn${current ? ' on' : ''}`}
      aria-label={badge ? `اعلانها، ${badge} خواندهنشده` : 'اعلانها'}
      aria-current={current ? 'page' : undefined}
      title="اعلانها"
      onClick={() => navigation.navigate('/notifications')}
    >
      <Icon name="bell" size={22} />
      {badge && (
        <span className="tb-badge" aria-hidden="true">
          {badge}
        </span>
      )}
    </button>
  );
}

/** The caption buttons under a guard of their own: the title bar's fallback shows them again. */
function Caption() {
  const { captionButtons: CaptionButtons } = useShellSlots();
  if (!CaptionButtons) return null;
  return (
    <RegionBoundary name="caption buttons" fallback={null}>
      <CaptionButtons />
    </RegionBoundary>
  );
}

/** The strip that remains when the title bar fails: it still moves the window and closes it. */
export function TitleBarFallback() {
  return (
    <header className="title-bar failed" data-shell-drag-region="">
      <div className="tb-end">
        <Caption />
      </div>
    </header>
  );
}

export function TitleBar({ railWidth, railSlim }: { railWidth: number; railSlim: boolean }) {
  const { pathname } = useLocation();
  const { navigation } = useShellRouting();
  const { avatar: Avatar } = useShellSlots();
  const { width } = useWindowSize();
  const home = pathname === '/';
  return (
    <header className="title-bar" data-shell-drag-region="">
      <div className="tb-start" data-shell-drag-region="">
        <Brand width={railWidth} slim={railSlim} />
        <button type="button" className="tb-history" aria-label="بازگشت" title="بازگشت" onClick={navigation.goBack}>
          <Icon name="chevron-rt" size={20} />
        </button>
        <button type="button" className="tb-history" aria-label="جلو" title="جلو" onClick={navigation.goForward}>
          <Icon name="chevron-lt" size={20} />
        </button>
      </div>
      <div className="tb-centre" data-shell-drag-region="">
        <button
          type="button"
          className={`tb-home${home ? ' on' : ''}`}
          aria-label="خانه"
          title="خانه"
          aria-current={home ? 'page' : undefined}
          onClick={() => navigation.navigate('/')}
        >
          <Icon name={home ? 'home-fill' : 'home'} size={24} />
        </button>
        <TitleSearch width={searchFieldWidth(width)} />
      </div>
      <div className="tb-end" data-shell-drag-region="">
        <NoticesButton />
        {Avatar && (
          <div className="tb-avatar">
            <Avatar />
          </div>
        )}
        <Caption />
      </div>
    </header>
  );
}
