// Motion curves and durations. The stylesheets read them as custom properties on :root;
// the launch screen repeats the curves as literals because it paints before any of this runs.
export const motionTokens = {
  '--ease-standard': 'cubic-bezier(.2, 0, 0, 1)',
  '--ease-emphasized-decelerate': 'cubic-bezier(.05, .7, .1, 1)',
  '--ease-emphasized-accelerate': 'cubic-bezier(.3, 0, .8, .15)',
  '--dur-short': '.12s',
  '--dur-medium': '.2s',
  '--dur-long': '.3s',
  '--loop-spin': '.9s',
  '--loop-sweep': '1.8s',
  '--loading-delay': '.15s',
} as const;

export type MotionToken = keyof typeof motionTokens;

/** Sets the motion tokens on the root element (once per document is enough). */
export function applyMotionTokens(root: HTMLElement = document.documentElement): void {
  for (const [name, value] of Object.entries(motionTokens)) root.style.setProperty(name, value);
}
