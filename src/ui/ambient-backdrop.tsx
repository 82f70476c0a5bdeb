import { useEffect, useState } from 'react';
import { useWindowSize } from './use-window-size';

type Slot = 'a' | 'b';
interface Layers {
  a: string | null;
  b: string | null;
  front: Slot;
}

/** The next layer state for a new address: the back slot takes it and comes to the front. */
export function nextLayers(state: Layers, src: string | null): Layers {
  if (state[state.front] === src) return state;
  const back: Slot = state.front === 'a' ? 'b' : 'a';
  return { ...state, [back]: src, front: back };
}

function useDocumentHidden(): boolean {
  const [hidden, setHidden] = useState(() => document.visibilityState === 'hidden');
  useEffect(() => {
    const onChange = () => setHidden(document.visibilityState === 'hidden');
    document.addEventListener('visibilitychange', onChange);
    return () => document.removeEventListener('visibilitychange', onChange);
  }, []);
  return hidden;
}

const LAYER_W = 48;
const LAYER_H = 30;

/**
 * The soft colour field behind the shell: two tiny cover layers scaled up on the compositor
 * and cross-faded, in place of one full-size blurred picture.
 */
export function AmbientBackdrop({ src }: { src?: string | null }) {
  const [layers, setLayers] = useState<Layers>(() => ({ a: src ?? null, b: null, front: 'a' }));
  const [seen, setSeen] = useState<string | null>(src ?? null);
  const current = src ?? null;
  if (current !== seen) {
    setSeen(current);
    setLayers((l) => nextLayers(l, current));
  }
  const { width, height } = useWindowSize();
  const hidden = useDocumentHidden();
  if (hidden) return null;
  const transform = `translate(-10%, -10%) scale(${(width * 1.2) / LAYER_W}, ${(height * 1.2) / LAYER_H})`;
  return (
    <div className="ambient" aria-hidden="true">
      {(['a', 'b'] as const).map((slot) => {
        const url = layers[slot];
        if (!url) return null;
        const front = layers.front === slot;
        return (
          <div
            key={slot}
            className="ambient-layer"
            style={{ backgroundImage: `url(${JSON.stringify(url)})`, opacity: front ? 1 : 0, transform }}
            onTransitionEnd={(e) => {
              if (e.propertyName !== 'opacity') return;
              setLayers((l) => (l.front === slot ? l : { ...l, [slot]: null }));
            }}
          />
        );
      })}
    </div>
  );
}
