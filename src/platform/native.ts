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

export type MediaAction = string;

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
    return listen<MediaAction>('media-control', (payload) => handler(payload));
  },
};

export const devAccessToken = () => invoke<null>('dev_access_token');
export const clipboardText = () => invoke<string | null>('clipboard_text');
export const deviceId = () => invoke<string | null>('device_id');
export const forgetDeviceId = () => invoke<null>('device_id_forget');
export const setAutostart = (enabled: boolean) => invoke<null>('autostart_set', { enabled });
export const openMiniWindow = (args: Record<string, unknown> = {}) => invoke<null>('open_mini_window', args);

/** The machine's maker and model; any failure reads as both unknown. */
export async function deviceHardware(): Promise<DeviceHardware> {
  try {
    const hw = await invoke<Partial<DeviceHardware> | null>('device_hardware');
    return { brand: hw?.brand ?? null, model: hw?.model ?? null };
  } catch {
    return { brand: null, model: null };
  }
}
