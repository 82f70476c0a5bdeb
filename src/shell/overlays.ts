// The full-screen surfaces that sit over the shell: the full player and the shorts viewer.
// Their features register a handle here when they load, so the shell's navigation can leave
// them and the body can go inert while one is open, without the shell importing either.
import { useSyncExternalStore } from 'react';

export type OverlayName = 'fullPlayer' | 'shorts';

export interface OverlayHandle {
  isOpen(): boolean;
  /** Calls the listener after every change of the open state. */
  subscribe(listener: () => void): () => void;
  /** Closes at once (no animation). */
  close(): void;
  /** One step back inside the overlay (the full player leaves its video view, else closes). */
  back?(): void;
}

const handles = new Map<OverlayName, OverlayHandle>();
const listeners = new Set<() => void>();
const notify = () => {
  for (const listener of [...listeners]) listener();
};
const unsubscribers = new Map<OverlayName, () => void>();

/** Puts `handle` in place of any earlier one of that name; returns its removal. */
export function registerOverlay(name: OverlayName, handle: OverlayHandle): () => void {
  unsubscribers.get(name)?.();
  handles.set(name, handle);
  unsubscribers.set(name, handle.subscribe(notify));
  notify();
  return () => {
    if (handles.get(name) !== handle) return;
    unsubscribers.get(name)?.();
    unsubscribers.delete(name);
    handles.delete(name);
    notify();
  };
}

export const overlays = {
  isOpen: (name: OverlayName): boolean => handles.get(name)?.isOpen() === true,
  anyOpen: (): boolean => overlays.isOpen('fullPlayer') || overlays.isOpen('shorts'),
  close(name: OverlayName): void {
    handles.get(name)?.close();
  },
  back(name: OverlayName): void {
    const handle = handles.get(name);
    if (handle?.back) handle.back();
    else handle?.close();
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};

/** Whether the full player or the shorts viewer covers the shell. */
export function useOverlayOpen(): boolean {
  return useSyncExternalStore(overlays.subscribe, overlays.anyOpen, overlays.anyOpen);
}
