// Turns stroked line drawings into filled outlines, so that a line icon can live in a
// TrueType font (which only fills). A stroke is the union of round-capped runs: the drawing
// is flattened to polylines, split at sharp corners, and each smooth run becomes one contour
// (or a ring when the run closes on itself). Every contour of a stroke winds the same way, so
// the nonzero rule of the font rasteriser fills their overlaps instead of cutting holes.
import svgpath from 'svgpath';

type Pt = readonly [number, number];
interface Run {
  points: Pt[];
  closed: boolean;
}

const CORNER_RAD = (35 * Math.PI) / 180;

function flatten(d: string): Run[] {
  const runs: Run[] = [];
  let cur: Pt[] = [];
  let start: Pt = [0, 0];
  let at: Pt = [0, 0];
  const push = (p: Pt) => {
    const last = cur[cur.length - 1];
    if (!last || Math.hypot(last[0] - p[0], last[1] - p[1]) > 1e-6) cur.push(p);
  };
  const finish = (closed: boolean) => {
    if (cur.length) runs.push({ points: cur, closed });
    cur = [];
  };
  const curve = (n: number, f: (t: number) => Pt) => {
    for (let i = 1; i <= n; i++) push(f(i / n));
  };
  svgpath(d)
    .abs()
    .unshort()
    .unarc()
    .iterate((seg) => {
      const [cmd] = seg as unknown as [string, ...number[]];
      const v = (seg as unknown as number[]).slice(1) as number[];
      switch (cmd) {
        case 'M':
          finish(false);
          at = start = [v[0]!, v[1]!];
          push(at);
          break;
        case 'L':
          at = [v[0]!, v[1]!];
          push(at);
          break;
        case 'H':
          at = [v[0]!, at[1]];
          push(at);
          break;
        case 'V':
          at = [at[0], v[0]!];
          push(at);
          break;
        case 'C': {
          const p0 = at;
          const [x1, y1, x2, y2, x, y] = v as [number, number, number, number, number, number];
          const n = Math.max(4, Math.ceil(Math.hypot(x - p0[0], y - p0[1]) / 20));
          curve(n, (t) => {
            const u = 1 - t;
            return [
              u * u * u * p0[0] + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x,
              u * u * u * p0[1] + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y,
            ];
          });
          at = [x, y];
          break;
        }
        case 'Q': {
          const p0 = at;
          const [x1, y1, x, y] = v as [number, number, number, number];
          const n = Math.max(4, Math.ceil(Math.hypot(x - p0[0], y - p0[1]) / 20));
          curve(n, (t) => {
            const u = 1 - t;
            return [u * u * p0[0] + 2 * u * t * x1 + t * t * x, u * u * p0[1] + 2 * u * t * y1 + t * t * y];
          });
          at = [x, y];
          break;
        }
        case 'Z':
        case 'z': {
          const first = cur[0];
          const last = cur[cur.length - 1];
          if (first && last && Math.hypot(first[0] - last[0], first[1] - last[1]) < 1e-6) cur.pop();
          finish(true);
          at = start;
          push(at);
          break;
        }
        default:
          break;
      }
    });
  finish(false);
  // A closed run also produces a lone point after Z; drop empty tails but keep true dots.
  return runs.filter((r, i) => r.points.length > 1 || !(i > 0 && runs[i - 1]!.closed && r.points.length === 1));
}

function turn(a: Pt, b: Pt, c: Pt): number {
  const a1 = Math.atan2(b[1] - a[1], b[0] - a[0]);
  const a2 = Math.atan2(c[1] - b[1], c[0] - b[0]);
  let d = Math.abs(a2 - a1);
  if (d > Math.PI) d = 2 * Math.PI - d;
  return d;
}

function splitAtCorners(run: Run): Run[] {
  const pts = run.points;
  if (pts.length < 3) return [{ points: pts, closed: false }];
  if (run.closed) {
    const n = pts.length;
    const corners = pts.map((_, i) => turn(pts[(i - 1 + n) % n]!, pts[i]!, pts[(i + 1) % n]!) > CORNER_RAD);
    const firstCorner = corners.indexOf(true);
    if (firstCorner < 0) return [run];
    const rotated = [...pts.slice(firstCorner), ...pts.slice(0, firstCorner), pts[firstCorner]!];
    return splitAtCorners({ points: rotated, closed: false });
  }
  const out: Run[] = [];
  let piece: Pt[] = [pts[0]!];
  for (let i = 1; i < pts.length; i++) {
    piece.push(pts[i]!);
    if (i < pts.length - 1 && turn(pts[i - 1]!, pts[i]!, pts[i + 1]!) > CORNER_RAD) {
      out.push({ points: piece, closed: false });
      piece = [pts[i]!];
    }
  }
  out.push({ points: piece, closed: false });
  return out;
}

function normalAt(pts: Pt[], i: number, closed: boolean): Pt {
  const n = pts.length;
  const prev = closed ? pts[(i - 1 + n) % n] : pts[i - 1];
  const next = closed ? pts[(i + 1) % n] : pts[i + 1];
  const seg = (a: Pt, b: Pt): Pt => {
    const l = Math.hypot(b[0] - a[0], b[1] - a[1]) || 1;
    return [-(b[1] - a[1]) / l, (b[0] - a[0]) / l];
  };
  const p = pts[i]!;
  const n1 = prev ? seg(prev, p) : undefined;
  const n2 = next ? seg(p, next) : undefined;
  if (n1 && n2) {
    const sx = n1[0] + n2[0];
    const sy = n1[1] + n2[1];
    const l = Math.hypot(sx, sy) || 1;
    const cos = Math.max(0.5, (sx / l) * n1[0] + (sy / l) * n1[1]);
    return [sx / l / cos, sy / l / cos];
  }
  return (n1 ?? n2)!;
}

function arc(c: Pt, r: number, from: number, sweep: number, steps: number): Pt[] {
  const out: Pt[] = [];
  for (let i = 0; i <= steps; i++) {
    const a = from + (sweep * i) / steps;
    out.push([c[0] + r * Math.cos(a), c[1] + r * Math.sin(a)]);
  }
  return out;
}

function area(poly: Pt[]): number {
  let s = 0;
  for (let i = 0; i < poly.length; i++) {
    const a = poly[i]!;
    const b = poly[(i + 1) % poly.length]!;
    s += a[0] * b[1] - b[0] * a[1];
  }
  return s / 2;
}

function oriented(poly: Pt[], positive: boolean): Pt[] {
  return area(poly) > 0 === positive ? poly : [...poly].reverse();
}

function contour(poly: Pt[]): string {
  const f = (v: number) => String(Math.round(v * 10) / 10);
  return 'M' + poly.map((p) => `${f(p[0])} ${f(p[1])}`).join('L') + 'Z';
}

/** The filled outline of `d` stroked `width` wide with round caps and joins. */
export function strokeOutline(d: string, width: number): string {
  const r = width / 2;
  const parts: string[] = [];
  for (const raw of flatten(d)) {
    for (const run of splitAtCorners(raw)) {
      const pts = run.points;
      if (pts.length === 1) {
        parts.push(contour(oriented(arc(pts[0]!, r, 0, 2 * Math.PI, 16).slice(0, -1), true)));
        continue;
      }
      const left = pts.map((p, i) => {
        const n = normalAt(pts, i, run.closed);
        return [p[0] + n[0] * r, p[1] + n[1] * r] as Pt;
      });
      const right = pts.map((p, i) => {
        const n = normalAt(pts, i, run.closed);
        return [p[0] - n[0] * r, p[1] - n[1] * r] as Pt;
      });
      if (run.closed) {
        const outerFirst = Math.abs(area(left)) > Math.abs(area(right));
        parts.push(contour(oriented(outerFirst ? left : right, true)));
        parts.push(contour(oriented(outerFirst ? right : left, false)));
        continue;
      }
      const end = pts[pts.length - 1]!;
      const start = pts[0]!;
      const endN = normalAt(pts, pts.length - 1, false);
      const startN = normalAt(pts, 0, false);
      const endA = Math.atan2(endN[1], endN[0]);
      const startA = Math.atan2(-startN[1], -startN[0]);
      // Left side forward, a half turn round the end, right side back, a half turn round the start.
      const poly = [
        ...left,
        ...arc(end, r, endA, -Math.PI, 8).slice(1, -1),
        ...right.reverse(),
        ...arc(start, r, startA, -Math.PI, 8).slice(1, -1),
      ];
      parts.push(contour(oriented(poly, true)));
    }
  }
  return parts.join('');
}
