import { useEffect, useState } from 'react';

/**
 * Whether `element` has come within `margin` of the viewport at least once. Where the page has
 * no intersection observer the element counts as seen at once. A null element is never seen.
 */
export function useSeenOnce(element: Element | null, margin: string): boolean {
  const [seen, setSeen] = useState(false);
  useEffect(() => {
    if (seen || !element) return;
    if (typeof IntersectionObserver === 'undefined') {
      setSeen(true);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          observer.disconnect();
          setSeen(true);
        }
      },
      { rootMargin: margin },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [element, margin, seen]);
  return seen;
}
