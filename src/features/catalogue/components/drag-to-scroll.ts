// Dragging a shelf's row with the mouse scrolls it. A press only tracks; the drag begins after
// 6 pixels of movement, so a slightly shaky click still opens the card under the pointer. The
// click that ends a real drag is swallowed before it reaches any item.

const threshold = 6;

/** Attaches the drag to `row`; returns the function that detaches it. */
export function dragToScroll(row: HTMLElement): () => void {
  let tracking: { id: number; x: number; offset: number } | null = null;
  let dragging = false;
  let swallowClick = false;

  const end = () => {
    if (dragging) {
      row.removeAttribute('data-dragging');
      if (tracking && row.hasPointerCapture?.(tracking.id)) row.releasePointerCapture(tracking.id);
      swallowClick = true;
    }
    tracking = null;
    dragging = false;
  };

  const down = (e: PointerEvent) => {
    // A new press settles any click left over from a drag that ended outside the row.
    swallowClick = false;
    if (e.pointerType !== 'mouse' || e.button !== 0 || e.ctrlKey) return;
    if (row.scrollWidth <= row.clientWidth) return;
    tracking = { id: e.pointerId, x: e.clientX, offset: row.scrollLeft };
  };

  const move = (e: PointerEvent) => {
    if (!tracking || e.pointerId !== tracking.id) return;
    if ((e.buttons & 1) === 0) {
      end();
      return;
    }
    if (!dragging) {
      if (Math.abs(e.clientX - tracking.x) < threshold) return;
      dragging = true;
      row.setPointerCapture?.(e.pointerId);
      row.setAttribute('data-dragging', '');
      tracking = { id: tracking.id, x: e.clientX, offset: row.scrollLeft };
    }
    row.scrollLeft = tracking.offset - (e.clientX - tracking.x);
  };

  const click = (e: MouseEvent) => {
    // A keyboard activation has no pointer position (detail 0) and is never swallowed.
    if (!swallowClick || e.detail === 0) return;
    swallowClick = false;
    e.preventDefault();
    e.stopPropagation();
  };

  row.addEventListener('pointerdown', down);
  row.addEventListener('pointermove', move);
  row.addEventListener('pointerup', end);
  row.addEventListener('pointercancel', end);
  row.addEventListener('lostpointercapture', end);
  row.addEventListener('click', click, true);
  return () => {
    row.removeEventListener('pointerdown', down);
    row.removeEventListener('pointermove', move);
    row.removeEventListener('pointerup', end);
    row.removeEventListener('pointercancel', end);
    row.removeEventListener('lostpointercapture', end);
    row.removeEventListener('click', click, true);
    row.removeAttribute('data-dragging');
  };
}
