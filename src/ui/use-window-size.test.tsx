// @vitest-environment happy-dom
import { render, screen } from '@testing-library/react';
import { useLayoutEffect } from 'react';
import { expect, it } from 'vitest';
import { useWindowSize } from './use-window-size';

const setWidth = (width: number) => Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });

it('catches a resize that happens before it starts listening', () => {
  setWidth(1200);
  // Runs after the first render and before the hook's subscription, as a window resized at start-up does.
  function Shrink() {
    useLayoutEffect(() => {
      setWidth(900);
    }, []);
    return null;
  }
  function Probe() {
    const { width } = useWindowSize();
    return (
      <>
        <Shrink />
        <output>{width}</output>
      </>
    );
  }
  render(<Probe />);
  expect(screen.getByRole('status').textContent).toBe('900');
});
