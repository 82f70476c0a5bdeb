// Thin wrappers over the product's own native commands. Each passes the native error text on
// as its rejection, except where noted.
import { invoke, listen, type Unlisten } from './bridge';

export interface Tokens {
  access: string;
  refresh: string | null;
}

export interface DeviceHardware {
  brand: string | null;
  model: string | null;
}

export interface MediaState {
  title: string;
  artist: string;
  cover_url: string | null;
  duration_sec: number;
  position_sec: number;
  playing: boolean;
}

/** What the system media controls ask for (the `media-control` event's payload). A seek to a
 * position that is not finite arrives with null. */
export type MediaAction = 'play' | 'pause' | 'toggle' | 'next' | 'previous' | { seek: number | null };

const mediaWords: ReadonlySet<unknown> = new Set(['play', 'pause', 'toggle', 'next', 'previous']);

/** Any page may emit page events, so a `media-control` payload is checked before it is acted on. */
export function isMediaAction(value: unknown): value is MediaAction {
  if (mediaWords.has(value)) return true;
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const keys = Object.keys(value);
  const seek = (value as { seek?: unknown }).seek;
  return keys.length === 1 && keys[0] === 'seek' && (seek === null || (typeof seek === 'number' && Number.isFinite(seek)));
}

/** The arguments of `open_mini_window`: the saved top-left corner in logical pixels (null when
 * none is saved, and the window is centred), the height of the layout, and the theme. */
export interface MiniWindowOptions {
  x: number | null;
  y: number | null;
  height: MiniWindowHeight;
  expanded: boolean;
  pinned: boolean;
  light: boolean;
}

/** Logical heights of the mini window: collapsed and expanded. */
export type MiniWindowHeight = 120 | 504;

export const tokenStore = {
  get: () => invoke<Tokens | null>('tokens_get'),
  set: (tokens: Tokens) => invoke<null>('tokens_set', { tokens }),
  clear: () => invoke<null>('tokens_clear'),
};

export const stateFiles = {
  load: (name: string) => invoke<string | null>('state_load', { name }),
  save: (name: string, json: string) => invoke<null>('state_save', { name, json }),
};

export const mediaSession = {
  /** Fire and forget: the media controls are a courtesy, so a failure is dropped. */
  update(state: MediaState): void {
    invoke('media_update', { state }).catch(() => undefined);
  },
  onControl(handler: (action: MediaAction) => void): Promise<Unlisten> {
    return listen<unknown>('media-control', (payload) => {
      if (isMediaAction(payload)) handler(payload);
    });
  },
};

export const devAccessToken = () => invoke<null>('dev_access_token');
export const clipboardText = () => invoke<string | null>('clipboard_text');
export const deviceId = () => invoke<string | null>('device_id');
export const forgetDeviceId = () => invoke<null>('device_id_forget');
export const setAutostart = (enabled: boolean) => invoke<null>('autostart_set', { enabled });
export const openMiniWindow = (options: MiniWindowOptions) => invoke<null>('open_mini_window', { ...options });

/** The machine's maker and model; any failure reads as both unknown. */
export async function deviceHardware(): Promise<DeviceHardware> {
  try {
    const hw = await invoke<Partial<DeviceHardware> | null>('device_hardware');
    return { brand: hw?.brand ?? null, model: hw?.model ?? null };
  } catch {
    return { brand: null, model: null };
  }
}
