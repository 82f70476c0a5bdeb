// The launch screen is plain markup in index.html; these functions only take it away.

const FADE_MS = 300;

function clearMarker(): void {
  document.documentElement.removeAttribute('data-splash');
}

/** Fades the launch screen out over 300 ms and removes it; later calls do nothing. */
export function dismissLaunchScreen(): void {
  const el = document.getElementById('splash');
  if (!el || el.classList.contains('done')) return;
  el.classList.add('done');
  window.setTimeout(() => {
    el.remove();
    clearMarker();
  }, FADE_MS);
}

/** Removes the launch screen at once, with no fade (the mini page never shows it). */
export function removeLaunchScreen(): void {
  document.getElementById('splash')?.remove();
  clearMarker();
}

/** The cap after which the main page's launch screen goes whatever the page's state. */
export const LAUNCH_SCREEN_CAP_MS = 20_000;
