// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dismissLaunchScreen, removeLaunchScreen } from '../shell/splash';
import { applyTheme, readLastTheme, rememberTheme } from './theme';
import { darkScopeRule, themeTokens } from './tokens';
import { watchScrolling } from './watch-scrolling';

describe('theme tokens', () => {
  it('lists the shared tokens first, then the theme’s own', () => {
    const dark = themeTokens('dark');
    expect(dark[0]).toEqual(['--surface-brand', '#A62440']);
    expect(dark.find(([n]) => n === '--sp-12')).toEqual(['--sp-12', '12px']);
    expect(dark.filter(([n]) => n.startsWith('--sp-'))).toHaveLength(14);
    expect(themeTokens('light').find(([n]) => n === '--surface-elevated')).toEqual(['--surface-elevated', 'rgba(0,0,0,.05)']);
    expect(dark).toHaveLength(4 + 14 + 22);
  });

  it('builds the dark scope from the dark set', () => {
    expect(darkScopeRule.startsWith('.theme-dark{--surface-brand:#A62440;')).toBe(true);
    expect(darkScopeRule).toContain('--surface-elevated:#ffffff0d;');
    expect(darkScopeRule.endsWith(';color:var(--text-primary)}')).toBe(true);
  });
});

describe('applyTheme', () => {
  beforeEach(() => {
    document.adoptedStyleSheets = [];
  });

  it('sets tokens and data-theme, installing the dark scope once', () => {
    applyTheme('light');
    applyTheme('dark');
    const root = document.documentElement;
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.style.getPropertyValue('--text-primary')).toBe('#FFFFFF');
    expect(document.adoptedStyleSheets).toHaveLength(1);
  });
});

describe('last theme', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    localStorage.clear();
  });

  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['Light', 'dark'],
    [null, 'dark'],
  ])('reads %s as %s', (stored, theme) => {
    if (stored !== null) localStorage.setItem('last-theme', stored);
    expect(readLastTheme()).toBe(theme);
  });

  it('falls back to dark and drops writes when storage fails', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(readLastTheme()).toBe('dark');
    expect(() => rememberTheme('light')).not.toThrow();
  });
});

describe('launch screen removal', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="splash"></div>';
    document.documentElement.setAttribute('data-splash', 'light');
  });
  afterEach(() => vi.useRealTimers());

  it('fades for 300 ms, then removes the element and the marker; a second call does nothing', () => {
    dismissLaunchScreen();
    const el = document.getElementById('splash')!;
    expect(el.classList.contains('done')).toBe(true);
    dismissLaunchScreen();
    vi.advanceTimersByTime(299);
    expect(document.getElementById('splash')).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(document.getElementById('splash')).toBeNull();
    expect(document.documentElement.hasAttribute('data-splash')).toBe(false);
    expect(() => dismissLaunchScreen()).not.toThrow();
  });

  it('removes at once without a fade', () => {
    removeLaunchScreen();
    expect(document.getElementById('splash')).toBeNull();
    expect(document.documentElement.hasAttribute('data-splash')).toBe(false);
  });
});

describe('watchScrolling', () => {
  afterEach(() => vi.useRealTimers());

  it('marks a scrolling element until a second after its last scroll', () => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="a"></div><div id="b"></div>';
    const stop = watchScrolling(document);
    const a = document.getElementById('a')!;
    const b = document.getElementById('b')!;
    a.dispatchEvent(new Event('scroll'));
    vi.advanceTimersByTime(800);
    a.dispatchEvent(new Event('scroll'));
    b.dispatchEvent(new Event('scroll'));
    vi.advanceTimersByTime(800);
    expect(a.classList.contains('is-scrolling')).toBe(true);
    vi.advanceTimersByTime(200);
    expect(a.classList.contains('is-scrolling')).toBe(false);
    expect(b.classList.contains('is-scrolling')).toBe(false);
    stop();
    a.dispatchEvent(new Event('scroll'));
    expect(a.classList.contains('is-scrolling')).toBe(false);
  });
});
