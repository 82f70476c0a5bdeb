// The entry module: the smallest script that both pages run first. It paints the last theme,
// then loads only the module of the page this window shows.
import './theme/entry.css';
import { dismissLaunchScreen, LAUNCH_SCREEN_CAP_MS, removeLaunchScreen } from './shell/splash';
import { applyMotionTokens } from './theme/motion';
import { applyTheme, readLastTheme } from './theme/theme';
import { watchScrolling } from './theme/watch-scrolling';

export { applyTheme, rememberTheme, LAST_THEME_KEY } from './theme/theme';
export { dismissLaunchScreen } from './shell/splash';

function start(): void {
  const root = document.documentElement;
  const theme = readLastTheme();
  if (theme === 'light') root.setAttribute('data-splash', 'light');
  else root.removeAttribute('data-splash');
  applyMotionTokens(root);
  applyTheme(theme);
  watchScrolling(document);

  const mount = document.getElementById('root');
  if (!mount) return;
  if (window.location.hash.startsWith('#mini')) {
    removeLaunchScreen();
    import('./MiniPlayerApp').then(
      (m) => m.renderMini(mount),
      (err: unknown) => console.error('mini page failed to load', err),
    );
    return;
  }
  window.setTimeout(dismissLaunchScreen, LAUNCH_SCREEN_CAP_MS);
  import('./main-app').then(
    (m) => m.renderApp(mount),
    (err: unknown) => {
      console.error('main page failed to load', err);
      dismissLaunchScreen();
    },
  );
}

start();
