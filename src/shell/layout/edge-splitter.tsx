// The splitters beside the rail and the panel: drag with the primary button, or focus and use
// the arrow keys, Enter, Home and End; a double click resets the side.
import type { KeyboardEvent as ReactKeyboardEvent, PointerEvent as ReactPointerEvent } from 'react';
import { useRef } from 'react';
import {
  directionFactor,
  dragPreview,
  FLING_WINDOW_MS,
  flingOf,
  keyResult,
  releaseResult,
  STRIP_WIDTH,
  type EdgeLimits,
  type EdgeSide,
  type EdgeState,
  type TravelSample,
} from './splitter-math';

export interface EdgeSplitterProps {
  edge: EdgeSide;
  /** "gap": the focusable column between two columns; "inside": the strip at the floating panel's edge. */
  placement: 'gap' | 'inside';
  state: EdgeState;
  limits: EdgeLimits;
  label: string;
  onDrag(preview: number): void;
  onRelease(result: EdgeState): void;
  onReset(): void;
}

interface Drag {
  finish(): void;
}

/** One drag at a time across both splitters: a press while one is active only ends it. */
let activeDrag: Drag | null = null;

const RESIZING_ATTR = 'data-resizing';

function beginDrag(event: ReactPointerEvent<HTMLElement>, props: EdgeSplitterProps): void {
  const { edge, state, limits } = props;
  const target = event.currentTarget;
  const pointerId = event.pointerId;
  const startX = event.clientX;
  const factor = directionFactor(edge);
  const root = document.documentElement;
  let samples: TravelSample[] = [];
  let preview: number | null = null;

  try {
    target.setPointerCapture(pointerId);
  } catch {
    // A pointer that is already gone cannot be captured; the window listeners still see it.
  }
  root.setAttribute(RESIZING_ATTR, '');

  const onMove = (e: PointerEvent) => {
    if (e.pointerId !== pointerId) return;
    if (e.buttons === 0) {
      drag.finish();
      return;
    }
    const now = performance.now();
    const travel = (e.clientX - startX) * factor;
    samples.push({ at: now, travel });
    samples = samples.filter((s) => now - s.at <= FLING_WINDOW_MS);
    const next = dragPreview(state, travel, limits);
    if (next !== preview) {
      preview = next;
      props.onDrag(next);
    }
  };
  const onEnd = (e: PointerEvent) => {
    if (e.pointerId === pointerId) drag.finish();
  };
  const onBlur = () => drag.finish();

  const drag: Drag = {
    finish() {
      if (activeDrag === drag) activeDrag = null;
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onEnd);
      window.removeEventListener('pointercancel', onEnd);
      window.removeEventListener('blur', onBlur);
      root.removeAttribute(RESIZING_ATTR);
      if (preview === null) return;
      const fling = flingOf(samples, performance.now());
      props.onRelease(releaseResult(preview, state, limits, fling));
    },
  };
  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', onEnd);
  window.addEventListener('pointercancel', onEnd);
  window.addEventListener('blur', onBlur);
  activeDrag = drag;
}

export function EdgeSplitter(props: EdgeSplitterProps) {
  // The handlers read the latest props: a re-render during a drag must not start from new state.
  const latest = useRef(props);
  latest.current = props;
  const { placement, state, limits, label } = props;

  const onPointerDown = (event: ReactPointerEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    if (activeDrag) {
      activeDrag.finish();
      return;
    }
    beginDrag(event, latest.current);
  };

  if (placement === 'inside') {
    return <div className={`edge-splitter inside ${props.edge}`} aria-hidden="true" onPointerDown={onPointerDown} onDoubleClick={props.onReset} />;
  }

  const onKeyDown = (event: ReactKeyboardEvent<HTMLElement>) => {
    const result = keyResult(event, state, limits, props.edge);
    if (result === null) return;
    event.preventDefault();
    if (result !== 'ignored') props.onRelease(result);
  };

  return (
    <div
      className={`edge-splitter gap ${props.edge}`}
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={state.collapsed ? STRIP_WIDTH : state.width}
      aria-valuemin={STRIP_WIDTH}
      aria-valuemax={limits.max}
      aria-valuetext={state.collapsed ? 'جمعشده' : undefined}
      tabIndex={0}
      onPointerDown={onPointerDown}
      onMouseDown={(e) => e.preventDefault()}
      onKeyDown={onKeyDown}
      onDoubleClick={props.onReset}
    />
  );
}
