import { Icon } from '../../../ui';

/**
 * The like toggle's face. The liked state comes with the track; the action that changes it
 * belongs to the reactions feature, so without one the button only shows the state.
 */
export function LikeButton({ liked, size = 22, onToggle }: { liked: boolean; size?: number; onToggle?: () => void }) {
  return (
    <button
      type="button"
      className={`icon-btn like-btn${liked ? ' on' : ''}`}
      aria-label={liked ? 'حذف از علاقهمندیها' : 'افزودن به علاقهمندیها'}
      aria-pressed={liked}
      disabled={!onToggle}
      onClick={onToggle}
    >
      <Icon name={liked ? 'heart-fill' : 'heart'} size={size} />
    </button>
  );
}
