import { useRef, useState, type PointerEvent } from 'react';

export interface SliderProps {
  value: number;
  max: number;
  onCommit: (value: number) => void;
  onPreview?: (value: number | null) => void;
  label: string;
  className?: string;
}

/** The value under a pointer at `x` on a track from `left`, `width` wide (always left to right). */
export function sliderValueAt(x: number, left: number, width: number, max: number): number {
  if (width <= 0) return 0;
  return Math.min(1, Math.max(0, (x - left) / width)) * max;
}

function rounded(v: number, max: number): number {
  return max > 1 ? Math.round(v) : Math.round(v * 100) / 100;
}

/**
 * A pointer-driven slider: previews while dragging and commits only on release. A drag that
 * the system cancels or whose pointer capture is lost ends without a commit: the user never
 * released at that position, so a seek or volume jump there would be a surprise.
 */
export function Slider({ value, max, onCommit, onPreview, label, className }: SliderProps) {
  const [drag, setDrag] = useState<number | null>(null);
  // The drag as the handlers see it, so that a drag ends once, whichever of release, cancel
  // or lost capture (which also follows every release) comes first.
  const dragging = useRef(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const at = (e: PointerEvent) => {
    const rect = rootRef.current!.getBoundingClientRect();
    return sliderValueAt(e.clientX, rect.left, rect.width, max);
  };
  const abandon = () => {
    if (!dragging.current) return;
    dragging.current = false;
    setDrag(null);
    onPreview?.(null);
  };
  const shown = drag ?? value;
  const pct = max > 0 ? Math.min(100, (shown / max) * 100) : 0;
  return (
    <div
      ref={rootRef}
      dir="ltr"
      role="slider"
      tabIndex={0}
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={rounded(max, max)}
      aria-valuenow={rounded(shown, max)}
      className={['slider', drag !== null && 'dragging', className].filter(Boolean).join(' ')}
      onPointerDown={(e) => {
        if (max <= 0) return;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        dragging.current = true;
        const v = at(e);
        setDrag(v);
        onPreview?.(v);
      }}
      onPointerMove={(e) => {
        if (!dragging.current) return;
        const v = at(e);
        setDrag(v);
        onPreview?.(v);
      }}
      onPointerUp={(e) => {
        if (!dragging.current) return;
        dragging.current = false;
        const v = at(e);
        setDrag(null);
        onPreview?.(null);
        onCommit(v);
      }}
      onPointerCancel={abandon}
      onLostPointerCapture={abandon}
    >
      <div className="slider-track">
        <div className="slider-fill" style={{ width: `${pct}%` }} />
      </div>
      <div className="slider-thumb" style={{ left: `${pct}%` }} />
    </div>
  );
}
