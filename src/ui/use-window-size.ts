import { useEffect, useState } from 'react';

export function useWindowSize(): { width: number; height: number } {
  const [size, setSize] = useState(() => ({ width: window.innerWidth, height: window.innerHeight }));
  useEffect(() => {
    const onResize = () =>
      setSize((old) => (old.width === window.innerWidth && old.height === window.innerHeight ? old : { width: window.innerWidth, height: window.innerHeight }));
    window.addEventListener('resize', onResize);
    // A resize between the first render and this subscription would otherwise be missed.
    onResize();
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return size;
}
