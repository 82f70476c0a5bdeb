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

/** A pointer-driven slider: previews while dragging and commits only on release. */
export function Slider({ value, max, onCommit, onPreview, label, className }: SliderProps) {
  const [drag, setDrag] = useState<number | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const at = (e: PointerEvent) => {
    const rect = rootRef.current!.getBoundingClientRect();
    return sliderValueAt(e.clientX, rect.left, rect.width, max);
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
        const v = at(e);
        setDrag(v);
        onPreview?.(v);
      }}
      onPointerMove={(e) => {
        if (drag === null) return;
        const v = at(e);
        setDrag(v);
        onPreview?.(v);
      }}
      onPointerUp={(e) => {
        if (drag === null) return;
        const v = at(e);
        setDrag(null);
        onPreview?.(null);
        onCommit(v);
      }}
    >
      <div className="slider-track">
        <div className="slider-fill" style={{ width: `${pct}%` }} />
      </div>
      <div className="slider-thumb" style={{ left: `${pct}%` }} />
    </div>
  );
}
