import { darkScopeRule, themeTokens, type Theme } from './tokens';

export type { Theme } from './tokens';

/** The local-storage key that carries the last applied theme across starts and to the mini page. */
export const LAST_THEME_KEY = 'last-theme';

const scopeMarker = '__tarnelThemeScope';

/** The theme stored under `last-theme`: light only for exactly "light", dark otherwise or when storage fails. */
export function readLastTheme(): Theme {
  try {
    return window.localStorage.getItem(LAST_THEME_KEY) === 'light' ? 'light' : 'dark';
  } catch {
    return 'dark';
  }
}

/** Writes the theme under `last-theme`; a storage failure is dropped. */
export function rememberTheme(theme: Theme): void {
  try {
    window.localStorage.setItem(LAST_THEME_KEY, theme);
  } catch {
    // Storage may be disabled or full: the next start falls back to dark.
  }
}

/** Sets the theme's tokens on the root element's inline style and `data-theme`, then the dark scope. */
export function applyTheme(theme: Theme): void {
  const root = document.documentElement;
  for (const [name, value] of themeTokens(theme)) root.style.setProperty(name, value);
  root.setAttribute('data-theme', theme);
  installDarkScope();
}

type MarkedSheet = CSSStyleSheet & { [scopeMarker]?: true };

/**
 * Installs the `.theme-dark` rule once per document. Adopted sheets are preferred because they
 * need no nonce; without them the rule goes into the first readable sheet, and only as a last
 * resort into a style element of its own.
 */
export function installDarkScope(doc: Document = document): void {
  if ('adoptedStyleSheets' in doc && typeof CSSStyleSheet === 'function') {
    try {
      if (doc.adoptedStyleSheets.some((s) => (s as MarkedSheet)[scopeMarker])) return;
      const sheet = new CSSStyleSheet() as MarkedSheet;
      sheet.replaceSync(darkScopeRule);
      sheet[scopeMarker] = true;
      doc.adoptedStyleSheets = [...doc.adoptedStyleSheets, sheet];
      return;
    } catch {
      // Constructed sheets unsupported after all: fall through to the older routes.
    }
  }
  for (const sheet of Array.from(doc.styleSheets)) {
    let rules: CSSRuleList;
    try {
      rules = sheet.cssRules;
    } catch {
      continue; // a cross-origin sheet cannot be read
    }
    for (const rule of Array.from(rules)) {
      if (rule instanceof CSSStyleRule && rule.selectorText === '.theme-dark') return;
    }
    sheet.insertRule(darkScopeRule, rules.length);
    return;
  }
  let el = doc.getElementById('theme-scopes');
  if (!el) {
    el = doc.createElement('style');
    el.id = 'theme-scopes';
    doc.head.appendChild(el);
  }
  el.textContent = darkScopeRule;
}
