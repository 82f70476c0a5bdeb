// The library rail's column. Its contents come from the `rail` slot; until the library lands it
// shows the rail's head, its empty text and its collapse button.
import { NavLink } from 'react-router';
import { Icon } from '../../ui';
import { useShellSlots, type RailSlotProps } from '../slots';

export function RailPlaceholder({ slim, toggle }: RailSlotProps) {
  return (
    <div className="rail-placeholder">
      <NavLink to="/library" end className="rail-head" aria-label="کتابخانه من" title={slim ? 'کتابخانه من' : undefined}>
        <Icon name="library" size={22} />
        {!slim && <span>کتابخانه من</span>}
      </NavLink>
      {!slim && <p className="rail-empty">موارد کتابخانه اینجا نمایش داده میشود</p>}
      <button
        type="button"
        className="rail-toggle icon-btn"
        aria-label={slim ? 'باز کردن منو' : 'جمع کردن منو'}
        title={slim ? 'باز کردن منو' : 'جمع کردن منو'}
        onClick={toggle}
      >
        <Icon name={slim ? 'chevron-lt' : 'chevron-rt'} size={18} />
      </button>
    </div>
  );
}

export function RailColumn({ width, slim, toggle }: { width: number } & RailSlotProps) {
  const { rail: Rail = RailPlaceholder } = useShellSlots();
  return (
    <nav className={`rail glass-shell${slim ? ' slim' : ''}`} aria-label="کتابخانه" style={{ width }}>
      <Rail slim={slim} toggle={toggle} />
    </nav>
  );
}
