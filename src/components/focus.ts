const focusableSelector =
  'a[href], area[href], button, input:not([type=hidden]), select, textarea, summary, [tabindex], [contenteditable=""], [contenteditable=true]';

/** The elements of `container` that Tab can reach, in document order. */
export function focusableIn(container: Element): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(focusableSelector)).filter(
    (el) => !el.matches(':disabled') && el.tabIndex >= 0 && !el.closest('[hidden], [inert]'),
  );
}

/** Where Tab (or Shift+Tab) goes from `current` in `list`, wrapping at the ends. */
export function nextFocus(list: readonly HTMLElement[], current: Element | null, backwards: boolean): HTMLElement | undefined {
  if (list.length === 0) return undefined;
  const i = current ? list.indexOf(current as HTMLElement) : -1;
  if (backwards) return i <= 0 ? list[list.length - 1] : list[i - 1];
  return i < 0 || i === list.length - 1 ? list[0] : list[i + 1];
}
