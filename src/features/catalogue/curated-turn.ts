// The one timer behind every curated mark on screen: all marks show the same face at the same
// time, switched through `data-curated-turn` on the document root ("spark", or absent for the
// logo). The timer runs only while at least one mark is mounted.

const attribute = 'data-curated-turn';
const firstSparkMs = 4400;
const sparkMs = 3040;
const logoMs = 4960;

let mounted = 0;
let timer: ReturnType<typeof setTimeout> | undefined;

function root(): HTMLElement | null {
  return typeof document === 'undefined' ? null : document.documentElement;
}

/** Off while the window is hidden, with reduce-effects, or when the system asks for less motion. */
function effectsAllowed(el: HTMLElement): boolean {
  if (el.hasAttribute('data-hidden') || el.hasAttribute('data-reduce-effects')) return false;
  return !(typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches);
}

function schedule(turn: () => void, ms: number): void {
  clearTimeout(timer);
  timer = setTimeout(turn, ms);
}

function toSpark(): void {
  const el = root();
  if (!el) return;
  if (!effectsAllowed(el)) {
    el.removeAttribute(attribute);
    schedule(toSpark, firstSparkMs);
    return;
  }
  el.setAttribute(attribute, 'spark');
  schedule(toLogo, sparkMs);
}

function toLogo(): void {
  root()?.removeAttribute(attribute);
  schedule(toSpark, logoMs);
}

/** Counts one mounted mark; the returned function (idempotent) uncounts it. */
export function retainCuratedTurn(): () => void {
  mounted += 1;
  if (mounted === 1) schedule(toSpark, firstSparkMs);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    mounted -= 1;
    if (mounted === 0) {
      clearTimeout(timer);
      timer = undefined;
      root()?.removeAttribute(attribute);
    }
  };
}
