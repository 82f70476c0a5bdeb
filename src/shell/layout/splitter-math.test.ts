import { describe, expect, it } from 'vitest';
import { dragPreview, flingOf, keyResult, releaseResult, type EdgeLimits, type EdgeState } from './splitter-math';

const panel: EdgeLimits = { min: 300, max: 480 };
const rail: EdgeLimits = { min: 240, max: 280 };
const open = (width: number): EdgeState => ({ width, collapsed: false });
const shut = (width: number): EdgeState => ({ width, collapsed: true });

describe('drag preview', () => {
  it.each([
    ['grows from the open width', open(360), 40, 400],
    ['starts from the strip when collapsed', shut(360), 100, 172],
    ['stops at the maximum', open(360), 500, 480],
    ['stops at the strip', open(360), -500, 72],
    ['rounds', open(360), 10.6, 371],
  ])('%s', (_name, start, travel, expected) => {
    expect(dragPreview(start, travel, panel)).toBe(expected);
  });
});

describe('fling', () => {
  it.each([
    ['no samples', [], 0],
    ['one recent sample', [{ at: 990, travel: 40 }], 0],
    ['under 3 px of travel', [{ at: 950, travel: 40 }, { at: 1000, travel: 42 }], 0],
    ['growing', [{ at: 950, travel: 10 }, { at: 1000, travel: 30 }], 1],
    ['shrinking', [{ at: 950, travel: 30 }, { at: 1000, travel: 10 }], -1],
    ['only the last 120 ms count', [{ at: 500, travel: 0 }, { at: 990, travel: 50 }, { at: 1000, travel: 51 }], 0],
    ['a pause before the release ends it', [{ at: 700, travel: 10 }, { at: 750, travel: 60 }], 0],
  ])('%s', (_name, samples, expected) => {
    expect(flingOf(samples, 1000)).toBe(expected);
  });
});

describe('release', () => {
  it.each([
    // at or above the minimum: open there
    ['open at the preview', 420, open(360), panel, 0, open(420)],
    ['a collapsed side dragged past the minimum opens', 310, shut(360), panel, 0, open(310)],
    // within 16 px of the start: nothing changes
    ['a collapsed rail released 15 px away stays collapsed', 87, shut(260), rail, 1, shut(260)],
    ['an open side nudged below its minimum stays open at it', 290, open(300), panel, -1, open(300)],
    // at or below the strip
    ['down to the strip collapses, keeping the width', 72, open(360), panel, 0, shut(360)],
    // between the strip and the minimum: the fling decides, else the state flips
    ['no fling collapses an open side', 250, open(360), panel, 0, shut(360)],
    ['no fling opens a collapsed side at the minimum', 150, shut(360), panel, 0, open(300)],
    ['a fling towards growing opens at the minimum', 250, open(360), panel, 1, open(300)],
    ['a fling towards shrinking collapses', 150, shut(360), panel, -1, shut(360)],
  ] as const)('%s', (_name, p, before, limits, fling, expected) => {
    expect(releaseResult(p, before, limits, fling)).toEqual(expected);
  });
});

describe('keys', () => {
  const key = (k: string, extra: Partial<{ repeat: boolean; shiftKey: boolean }> = {}) => ({
    key: k,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    repeat: false,
    ...extra,
  });

  it.each([
    // the panel's splitter (factor +1): ArrowRight grows
    ['ArrowRight grows the panel', 'right', key('ArrowRight'), open(360), panel, open(376)],
    ['ArrowLeft shrinks the panel', 'right', key('ArrowLeft'), open(360), panel, open(344)],
    ['a held arrow repeats', 'right', key('ArrowLeft', { repeat: true }), open(360), panel, open(344)],
    ['shrinking stops at the minimum', 'right', key('ArrowLeft'), open(310), panel, open(300)],
    ['shrinking at the minimum collapses', 'right', key('ArrowLeft'), open(300), panel, shut(300)],
    ['growing a collapsed side opens it at its width', 'right', key('ArrowRight'), shut(340), panel, open(340)],
    ['shrinking a collapsed side does nothing', 'right', key('ArrowLeft'), shut(340), panel, 'ignored'],
    ['growing at the maximum does nothing', 'right', key('ArrowRight'), open(480), panel, 'ignored'],
    // the rail's splitter (factor -1): ArrowLeft grows
    ['ArrowLeft grows the rail', 'left', key('ArrowLeft'), open(250), rail, open(266)],
    ['ArrowRight shrinks the rail', 'left', key('ArrowRight'), open(250), rail, open(240)],
    ['Enter collapses, keeping the width', 'right', key('Enter'), open(420), panel, shut(420)],
    ['Enter opens at the kept width', 'right', key('Enter'), shut(420), panel, open(420)],
    ['Home collapses', 'right', key('Home'), open(360), panel, shut(360)],
    ['End opens at the maximum', 'right', key('End'), shut(360), panel, open(480)],
    ['a repeated Enter is dropped', 'right', key('Enter', { repeat: true }), open(360), panel, 'ignored'],
    ['modifiers leave the key alone', 'right', key('ArrowRight', { shiftKey: true }), open(360), panel, null],
    ['other keys are not the splitter’s', 'right', key('a'), open(360), panel, null],
  ] as const)('%s', (_name, edge, event, state, limits, expected) => {
    expect(keyResult(event, state, limits, edge)).toEqual(expected);
  });

  it('Enter twice returns to the same width', () => {
    const once = keyResult({ ...key('Enter') }, open(412), panel, 'right') as EdgeState;
    expect(keyResult({ ...key('Enter') }, once, panel, 'right')).toEqual(open(412));
  });
});
