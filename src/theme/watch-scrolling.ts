const SCROLL_IDLE_MS = 1000;

/**
 * Marks whichever element scrolls with `is-scrolling` until one second after its last scroll
 * event, so the stylesheet can show scrollbar thumbs only while they are useful. One capturing
 * passive listener serves every scrolling element of the document.
 */
export function watchScrolling(doc: Document = document): () => void {
  const timers = new WeakMap<Element, number>();
  const onScroll = (event: Event) => {
    const target = event.target instanceof Element ? event.target : doc.scrollingElement;
    if (!target) return;
    target.classList.add('is-scrolling');
    const pending = timers.get(target);
    if (pending !== undefined) window.clearTimeout(pending);
    timers.set(
      target,
      window.setTimeout(() => {
        target.classList.remove('is-scrolling');
        timers.delete(target);
      }, SCROLL_IDLE_MS),
    );
  };
  doc.addEventListener('scroll', onScroll, { capture: true, passive: true });
  return () => doc.removeEventListener('scroll', onScroll, { capture: true });
}
