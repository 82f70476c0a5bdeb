export type Theme = 'dark' | 'light';

const spacingSteps = [2, 4, 6, 8, 12, 14, 16, 20, 24, 28, 32, 40, 44, 48] as const;

/** Tokens both themes share: the brand surfaces and the spacing scale. */
export const sharedTokens: ReadonlyArray<readonly [string, string]> = [
  ['--surface-brand', '#A62440'],
  ['--surface-brand-dark', '#8F1D36'],
  ['--surface-brand-superdark', '#75172D'],
  ['--on-brand', '#FFFFFF'],
  ...spacingSteps.map((step) => [`--sp-${step}`, `${step}px`] as const),
];

// [token, dark, light]; values are CSS texts copied verbatim into the dark scope.
const themedTokens: ReadonlyArray<readonly [string, string, string]> = [
  ['--accent', '#E64764', '#C72C4F'],
  ['--surface-primary', '#121212', '#FFFFFF'],
  ['--surface-secondary', '#292929', '#E8E8E8'],
  ['--surface-elevated', '#ffffff0d', 'rgba(0,0,0,.05)'],
  ['--surface-invert', '#FFFFFF', '#000000'],
  ['--separator', '#ffffff1a', 'rgba(0,0,0,.1)'],
  ['--stroke', '#7A7A7B', '#8C8C8D'],
  ['--stroke-soft', 'rgba(255,255,255,.14)', 'rgba(0,0,0,.16)'],
  ['--text-primary', '#FFFFFF', '#000000'],
  ['--text-secondary', '#A4A4A5', '#616162'],
  ['--text-secondary-darker', '#8E8E8F', '#717172'],
  ['--text-reverse', '#121212', '#F8F8F9'],
  ['--error', '#FC5D60', '#CD282B'],
  ['--offline', '#3DD68C', '#1A9E5C'],
  ['--on-offline', '#121212', '#FFFFFF'],
  ['--glass-shell', 'rgba(18,18,18,.56)', 'rgba(255,255,255,.6)'],
  ['--glass-shell-edge', 'rgba(255,255,255,.08)', 'rgba(0,0,0,.08)'],
  ['--glass-shell-highlight', 'rgba(255,255,255,.06)', 'rgba(255,255,255,.5)'],
  ['--glass-menu', 'rgba(41,41,41,.74)', 'rgba(255,255,255,.8)'],
  ['--glass-menu-edge', 'rgba(255,255,255,.11)', 'rgba(0,0,0,.1)'],
  ['--hover', 'rgba(255,255,255,.08)', 'rgba(0,0,0,.06)'],
  ['--ambient-filter', 'blur(3px) saturate(1.4) brightness(.42)', 'blur(3px) saturate(1.3) brightness(1.15) opacity(.55)'],
];

/** A theme's full set: the shared tokens, then the theme's own, in table order. */
export function themeTokens(theme: Theme): Array<readonly [string, string]> {
  const own = themedTokens.map(([name, dark, light]) => [name, theme === 'dark' ? dark : light] as const);
  return [...sharedTokens, ...own];
}

export const darkScopeRule =
  '.theme-dark{' +
  themeTokens('dark')
    .map(([name, value]) => `${name}:${value}`)
    .join(';') +
  ';color:var(--text-primary)}';
