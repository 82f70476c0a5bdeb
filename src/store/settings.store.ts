import { create } from 'zustand';
import { applyTheme, rememberTheme, type Theme } from '../theme/theme';
import { failureText, ApiError } from '../platform/errors';
import { stateFiles } from '../platform/native';
import { showToast } from '../platform/toast';

export type ThemeSetting = 'system' | 'dark' | 'light';

export interface Settings {
  theme: ThemeSetting;
  quality: 'auto' | '320' | '128';
  closeToTray: boolean | null;
  startMinimised: boolean;
  mediaKeys: boolean;
  reduceEffects: boolean;
  analytics: boolean;
}

export const defaultSettings: Settings = {
  theme: 'dark',
  quality: 'auto',
  closeToTray: null,
  startMinimised: false,
  mediaKeys: true,
  reduceEffects: false,
  analytics: true,
};

export const SETTINGS_STATE = 'settings';

export const useSettings = create<Settings>(() => ({ ...defaultSettings }));

const darkQuery = '(prefers-color-scheme: dark)';

/** "system" follows the OS colour scheme; dark when the page cannot evaluate media queries. */
export function resolveTheme(setting: ThemeSetting): Theme {
  if (setting === 'light') return 'light';
  if (setting !== 'system') return 'dark';
  if (typeof window.matchMedia !== 'function') return 'dark';
  return window.matchMedia(darkQuery).matches ? 'dark' : 'light';
}

function applyReduceEffects(record: Settings): void {
  const root = document.documentElement;
  if (record.reduceEffects === true) root.setAttribute('data-reduce-effects', 'true');
  else root.removeAttribute('data-reduce-effects');
}

export function applySettings(record: Settings): void {
  const theme = resolveTheme(record.theme);
  applyTheme(theme);
  rememberTheme(theme);
  applyReduceEffects(record);
}

/** The stored record merged over the defaults as it is (not validated); anything unreadable is empty. */
export function parseStoredSettings(text: string | null | undefined): Partial<Settings> {
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Partial<Settings>) : {};
  } catch {
    return {};
  }
}

export async function loadSettings(options: { theme?: boolean } = {}): Promise<void> {
  let text: string | null = null;
  try {
    text = await stateFiles.load(SETTINGS_STATE);
  } catch {
    // A failed read counts as no stored settings.
  }
  const record = { ...defaultSettings, ...parseStoredSettings(text) };
  useSettings.setState(record, true);
  if (options.theme ?? true) applySettings(record);
  else applyReduceEffects(record);
}

export function setSettings(patch: Partial<Settings>): void {
  useSettings.setState(patch);
  const record = useSettings.getState();
  applySettings(record);
  stateFiles.save(SETTINGS_STATE, JSON.stringify(record)).catch(() => undefined);
}

/** Re-applies the settings when the OS colour scheme changes while the theme is "system". */
export function watchSystemTheme(): () => void {
  if (typeof window.matchMedia !== 'function') return () => undefined;
  const query = window.matchMedia(darkQuery);
  const onChange = () => {
    if (useSettings.getState().theme === 'system') applySettings(useSettings.getState());
  };
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

interface UserRecordSource<U extends { theme?: unknown }> {
  getState(): { user: U | null | undefined };
  subscribe(listener: (state: { user: U | null | undefined }) => void): () => void;
}

/** Adopts the theme of each new signed-in user record that carries one (not the record already there). */
export function followAccountTheme<U extends { theme?: unknown }>(auth: UserRecordSource<U>): () => void {
  let last = auth.getState().user;
  const adopt = (user: U | null | undefined) => {
    if (!user || user.theme === undefined || user.theme === null) return;
    const theme: ThemeSetting = user.theme === 'system' || user.theme === 'light' || user.theme === 'dark' ? user.theme : 'dark';
    if (theme !== useSettings.getState().theme) setSettings({ theme });
  };
  return auth.subscribe((state) => {
    if (state.user === last) return;
    last = state.user;
    adopt(state.user);
  });
}

interface ThemePoster {
  post(path: string, body: unknown): Promise<unknown>;
}

/** The settings page's theme choice: the account first, then the local record. */
export async function saveThemeChoice(api: ThemePoster, theme: ThemeSetting): Promise<boolean> {
  try {
    await api.post('user/theme/update', { theme });
  } catch (err) {
    showToast(err instanceof ApiError ? err.message : failureText(err));
    return false;
  }
  setSettings({ theme });
  return true;
}
