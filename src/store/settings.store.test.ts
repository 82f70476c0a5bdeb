// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../platform/errors';
import { clearToasts, useToastStore } from '../platform/toast';
import {
  defaultSettings,
  followAccountTheme,
  loadSettings,
  resolveTheme,
  saveThemeChoice,
  setSettings,
  useSettings,
  watchSystemTheme,
} from './settings.store';

let stored: Record<string, string | null>;
let failSave = false;
let failLoad = false;
let saves: string[];

function installIpc() {
  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          const { cmd, args } = JSON.parse(text) as { cmd: string; args: { name: string; json: string } };
          if (cmd === 'state_load') return JSON.stringify(failLoad ? { err: 'denied' } : { ok: stored[args.name] ?? null });
          if (cmd === 'state_save') {
            if (failSave) return JSON.stringify({ err: 'disk full' });
            saves.push(args.json);
            stored[args.name] = args.json;
            return JSON.stringify({ ok: null });
          }
          return JSON.stringify({ err: `Command ${cmd} not found` });
        },
      },
    },
  };
}

let darkMatches = true;
const mqListeners = new Set<() => void>();
function installMatchMedia() {
  window.matchMedia = ((query: string) => ({
    media: query,
    get matches() {
      return darkMatches;
    },
    addEventListener: (_: string, l: () => void) => mqListeners.add(l),
    removeEventListener: (_: string, l: () => void) => mqListeners.delete(l),
  })) as unknown as typeof window.matchMedia;
}

const root = () => document.documentElement;

beforeEach(() => {
  stored = {};
  saves = [];
  failSave = failLoad = false;
  darkMatches = true;
  mqListeners.clear();
  installIpc();
  installMatchMedia();
  useSettings.setState({ ...defaultSettings }, true);
  root().removeAttribute('data-theme');
  root().removeAttribute('data-reduce-effects');
  localStorage.clear();
});
afterEach(() => {
  delete window.webkit;
  clearToasts();
});

describe('loadSettings', () => {
  it.each([
    ['missing', null],
    ['empty', ''],
    ['null', 'null'],
    ['malformed', '{"theme":'],
    ['a list', '[1]'],
  ])('falls back to the defaults for a %s record', async (_name, text) => {
    stored.settings = text;
    await loadSettings();
    expect(useSettings.getState()).toEqual(defaultSettings);
    expect(root().getAttribute('data-theme')).toBe('dark');
  });

  it('merges a partial record over the defaults', async () => {
    stored.settings = '{"mediaKeys":false}';
    await loadSettings();
    expect(useSettings.getState()).toEqual({ ...defaultSettings, mediaKeys: false });
  });

  it('reads a failed load as no record', async () => {
    failLoad = true;
    await loadSettings();
    expect(useSettings.getState()).toEqual(defaultSettings);
  });

  it('applies the theme and reduce-effects, or only reduce-effects for the mini page', async () => {
    stored.settings = '{"theme":"light","reduceEffects":true}';
    await loadSettings({ theme: false });
    expect(root().hasAttribute('data-theme')).toBe(false);
    expect(root().getAttribute('data-reduce-effects')).toBe('true');
    await loadSettings();
    expect(root().getAttribute('data-theme')).toBe('light');
    expect(localStorage.getItem('last-theme')).toBe('light');
    expect(root().style.getPropertyValue('--surface-primary')).toBe('#FFFFFF');
  });
});

describe('setSettings', () => {
  it('applies and saves the whole record each time, in call order', async () => {
    setSettings({ reduceEffects: true });
    setSettings({ theme: 'light' });
    await vi.waitFor(() => expect(saves).toHaveLength(2));
    expect(JSON.parse(saves[1]!)).toEqual({ ...defaultSettings, reduceEffects: true, theme: 'light' });
    expect(root().getAttribute('data-reduce-effects')).toBe('true');
    setSettings({ reduceEffects: false });
    expect(root().hasAttribute('data-reduce-effects')).toBe(false);
  });

  it('keeps the new values for the run when the save fails', async () => {
    failSave = true;
    setSettings({ theme: 'light' });
    await new Promise((r) => setTimeout(r, 0));
    expect(useSettings.getState().theme).toBe('light');
  });
});

describe('system theme', () => {
  it('resolves system by the colour scheme, dark without media queries', () => {
    expect(resolveTheme('system')).toBe('dark');
    darkMatches = false;
    expect(resolveTheme('system')).toBe('light');
    expect(resolveTheme('dark')).toBe('dark');
    const saved = window.matchMedia;
    (window as { matchMedia?: unknown }).matchMedia = undefined;
    expect(resolveTheme('system')).toBe('dark');
    window.matchMedia = saved;
  });

  it('re-themes on a scheme change only while the setting is system', () => {
    const stop = watchSystemTheme();
    setSettings({ theme: 'system' });
    expect(root().getAttribute('data-theme')).toBe('dark');
    darkMatches = false;
    mqListeners.forEach((l) => l());
    expect(root().getAttribute('data-theme')).toBe('light');
    setSettings({ theme: 'dark' });
    darkMatches = true;
    mqListeners.forEach((l) => l());
    darkMatches = false;
    mqListeners.forEach((l) => l());
    expect(root().getAttribute('data-theme')).toBe('dark');
    stop();
    expect(mqListeners.size).toBe(0);
  });
});

describe('followAccountTheme', () => {
  type User = { id: number; theme?: unknown };
  function authStore() {
    let state: { user: User | null } = { user: null };
    const listeners = new Set<(s: { user: User | null }) => void>();
    return {
      getState: () => state,
      subscribe: (l: (s: { user: User | null }) => void) => {
        listeners.add(l);
        return () => listeners.delete(l);
      },
      set(user: User | null) {
        state = { user };
        listeners.forEach((l) => l(state));
      },
    };
  }

  it.each([
    ['light', 'light'],
    ['system', 'system'],
    ['purple', 'dark'],
  ])('adopts a new record’s theme %s as %s', (theme, expected) => {
    useSettings.setState({ theme: 'light' });
    const auth = authStore();
    followAccountTheme(auth);
    auth.set({ id: 1, theme });
    expect(useSettings.getState().theme).toBe(expected);
  });

  it('changes nothing for a record without a theme or the same record again', () => {
    const auth = authStore();
    followAccountTheme(auth);
    auth.set({ id: 1 });
    expect(useSettings.getState().theme).toBe('dark');
    expect(saves).toHaveLength(0);
    const user = { id: 2, theme: 'light' };
    auth.set(user);
    setSettings({ theme: 'dark' });
    auth.set(user);
    expect(useSettings.getState().theme).toBe('dark');
  });
});

describe('saveThemeChoice', () => {
  it('posts the theme and adopts it on success', async () => {
    const post = vi.fn().mockResolvedValue({});
    await expect(saveThemeChoice({ post }, 'light')).resolves.toBe(true);
    expect(post).toHaveBeenCalledWith('user/theme/update', { theme: 'light' });
    expect(useSettings.getState().theme).toBe('light');
  });

  it.each([
    ['an API failure shows its message', new ApiError({ status: 403 }), 'به این بخش دسترسی ندارید'],
    ['anything else shows the offline text', new TypeError('fetch'), 'اتصال اینترنت قطع است'],
  ])('%s and keeps the local theme', async (_name, error, text) => {
    const post = vi.fn().mockRejectedValue(error);
    await expect(saveThemeChoice({ post }, 'light')).resolves.toBe(false);
    expect(useSettings.getState().theme).toBe('dark');
    expect(useToastStore.getState().toasts.map((t) => t.text)).toEqual([text]);
  });
});
