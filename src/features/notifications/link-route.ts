// The in-app route of a link to one of the program's screens: a `doderizirir://` deep link or
// an http(s) address on the service's site host (bare or with "www."). Links that map to no
// screen give null.
// TODO: move to the shared links feature once it is built; notices are its first user.
import { isValidId } from '../../api/ids';
import { siteOrigin as buildSiteOrigin } from '../../api/site';

const fixedRoutes: Readonly<Record<string, string>> = {
  '': '/',
  histories: '/history',
  categories: '/search',
  library: '/library',
  profile: '/profile',
  'edit-profile': '/edit-profile',
  settings: '/settings',
  'settings/notifications': '/settings/notifications',
  notifications: '/notifications',
};

const kindRoutes = { artists: 'artist', albums: 'album', tracks: 'track', users: 'user' } as const;

const bareHost = (host: string) => host.toLowerCase().replace(/^www\./, '');

/** Whether a host is the service's site host, bare or with the "www." prefix. */
export function isSiteHost(host: string, siteOrigin: string = buildSiteOrigin): boolean {
  const site = bareHost(new URL(siteOrigin).hostname);
  const h = host.toLowerCase();
  return h === site || h === `www.${site}`;
}

/** Everything after the scheme of a deep link, or the path (without its "/") and query of a site address. */
function linkRest(text: string, siteOrigin: string): string | null {
  const deep = /^doderizirir:\/\//i.exec(text);
  if (deep) return text.slice(deep[0].length);
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if ((url.protocol !== 'https:' && url.protocol !== 'http:') || !isSiteHost(url.hostname, siteOrigin)) return null;
  return url.pathname.slice(1) + url.search;
}

export function linkToRoute(text: string, siteOrigin: string = buildSiteOrigin): string | null {
  const rest = linkRest(text.trim(), siteOrigin);
  if (rest === null) return null;
  const q = rest.indexOf('?');
  const path = (q < 0 ? rest : rest.slice(0, q)).replace(/\/+$/, '');
  const params = new URLSearchParams(q < 0 ? '' : rest.slice(q + 1).split('?')[0]);
  const [kind = '', name = ''] = path.split('/');
  const beforeHyphen = (value: string) => value.split('-')[0]!;

  if (kind === 'artists' && params.has('playing_track_id')) {
    const id = beforeHyphen(params.get('playing_track_id')!);
    return isValidId(id, 'track') ? `/track/${id}` : null;
  }
  if (Object.hasOwn(kindRoutes, kind)) {
    const route = kindRoutes[kind as keyof typeof kindRoutes];
    const id = beforeHyphen(name);
    return isValidId(id, route) ? `/${route}/${id}` : null;
  }
  if (kind === 'playlists') return isValidId(name, 'playlist') ? `/playlist/${name}` : null;
  if (path === 'search') {
    const query = params.get('query');
    return query ? `/search?${new URLSearchParams({ q: query })}` : '/search';
  }
  if (path === 'pair') {
    const code = params.get('code');
    return code ? `/pair?${new URLSearchParams({ code })}` : '/pair';
  }
  return Object.hasOwn(fixedRoutes, path) ? fixedRoutes[path]! : null;
}
