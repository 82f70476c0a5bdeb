import { afterEach, describe, expect, it, vi } from 'vitest';
import { createStore } from 'zustand/vanilla';
import { createQueue, type PlayerStatus } from '../queue';
import { playerPort, playerPortFromStores, setPlayerPort } from './player-port';
import { fakePlayer, track } from './testing';

afterEach(() => setPlayerPort(null));

describe('playerPort', () => {
  it('reads as idle and does nothing before a player registers', () => {
    expect(playerPort.getState()).toMatchObject({ track: null, status: 'idle' });
    expect(() => playerPort.toggle()).not.toThrow();
  });

  it('moves its subscribers to each newly registered player, and forwards operations', () => {
    const heard = vi.fn();
    playerPort.subscribe(heard);
    const first = fakePlayer();
    setPlayerPort(first);
    expect(heard).toHaveBeenCalledTimes(1);
    const second = fakePlayer({ track: track('2') }, 'paused');
    setPlayerPort(second);
    expect(playerPort.getState().track?.id).toBe('2');
    first.set({ status: 'playing' });
    second.set({ status: 'playing' });
    expect(heard).toHaveBeenCalledTimes(3);
    playerPort.next();
    expect([first.calls, second.calls]).toEqual([[], ['next']]);
  });
});

describe('playerPortFromStores', () => {
  it('joins the player and playhead stores into one state and one subscription', () => {
    const ops = { pause: vi.fn(), toggle: vi.fn(), next: vi.fn(), previous: vi.fn(), seek: vi.fn() };
    const usePlayer = createStore(() => ({ queue: createQueue([track('1'), track('2')], 1, null, null), status: 'playing' as PlayerStatus, ...ops }));
    const usePlayhead = createStore(() => ({ position: 12, duration: 200 }));
    const port = playerPortFromStores({ usePlayer, usePlayhead });
    expect(port.getState()).toMatchObject({ track: { id: '2' }, status: 'playing', position: 12, duration: 200 });
    const heard = vi.fn();
    const off = port.subscribe(heard);
    usePlayhead.setState({ position: 13 });
    usePlayer.setState({ status: 'paused' });
    off();
    usePlayhead.setState({ position: 14 });
    expect(heard).toHaveBeenCalledTimes(2);
    port.seek(30);
    expect(ops.seek).toHaveBeenCalledWith(30);
  });
});
