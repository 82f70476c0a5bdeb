// Where a notice leads: a screen of the app, or an outside address for the browser. A site
// path is joined to the site origin as text, so "//other.host/x" stays on the site; only http
// and https addresses ever reach the opener, and any other scheme leads nowhere.
import { isValidId, type IdKind } from '../../api/ids';
import type { Notice } from '../../api/records';
import { siteOrigin as buildSiteOrigin } from '../../api/site';
import { isSiteHost, linkToRoute as mapLink } from './link-route';

export type NoticeTarget = { kind: 'route'; path: string } | { kind: 'external'; url: string } | null;

export interface TargetOptions {
  siteOrigin?: string;
  linkToRoute?: (text: string, siteOrigin: string) => string | null;
}

const siteKinds: Readonly<Record<string, { route: IdKind; slug: boolean }>> = {
  tracks: { route: 'track', slug: true },
  albums: { route: 'album', slug: true },
  artists: { route: 'artist', slug: true },
  playlists: { route: 'playlist', slug: false },
  users: { route: 'user', slug: false },
};

const entityKinds: ReadonlySet<string> = new Set(['track', 'album', 'artist']);

/** The route of a site path: an entity page by its kind, or what the link mapping finds for the whole address. */
function sitePathRoute(path: string, address: string, siteOrigin: string, link: NonNullable<TargetOptions['linkToRoute']>): string | null {
  const m = /^\/([a-z]+)\/([^/?#]+)/.exec(path);
  const kind = m && Object.hasOwn(siteKinds, m[1]!) ? siteKinds[m[1]!]! : undefined;
  if (m && kind) {
    const id = kind.slug ? m[2]!.split('-')[0]! : m[2]!;
    if (isValidId(id, kind.route)) return `/${kind.route}/${id}`;
  }
  return link(address, siteOrigin);
}

const route = (path: string): NoticeTarget => ({ kind: 'route', path });

function fromAction(action: string, siteOrigin: string, link: NonNullable<TargetOptions['linkToRoute']>): NoticeTarget | undefined {
  if (action.startsWith('/')) {
    let url: URL;
    try {
      url = new URL(siteOrigin + action);
    } catch {
      return undefined;
    }
    if (url.origin !== siteOrigin) return undefined;
    const path = sitePathRoute(action, url.href, siteOrigin, link);
    return path !== null ? route(path) : { kind: 'external', url: url.href };
  }
  let url: URL;
  try {
    url = new URL(action);
  } catch {
    return undefined;
  }
  if (url.protocol === 'doderizirir:') {
    const path = link(action, siteOrigin);
    return path !== null ? route(path) : undefined;
  }
  if (url.protocol === 'https:' || url.protocol === 'http:') {
    if (!isSiteHost(url.hostname, siteOrigin)) return { kind: 'external', url: url.href };
    const path = sitePathRoute(url.pathname, url.href, siteOrigin, link);
    return path !== null ? route(path) : { kind: 'external', url: url.href };
  }
  // javascript:, file:, data: and the like: nothing the opener may open.
  return null;
}

export function noticeTarget(notice: Pick<Notice, 'action_url' | 'entity_type' | 'entity_id'>, options: TargetOptions = {}): NoticeTarget {
  const siteOrigin = options.siteOrigin ?? buildSiteOrigin;
  const link = options.linkToRoute ?? mapLink;
  const action = typeof notice.action_url === 'string' ? notice.action_url.trim() : '';
  if (action !== '') {
    const target = fromAction(action, siteOrigin, link);
    if (target !== undefined) return target;
  }
  const type = notice.entity_type;
  const id = notice.entity_id;
  if (typeof type === 'string' && entityKinds.has(type) && id !== undefined && id !== null && isValidId(id, type as IdKind)) {
    return route(`/${type}/${id}`);
  }
  return null;
}

/** The in-app path a notice's toast opens: its route, else the notices list. */
export function noticeToastPath(notice: Pick<Notice, 'action_url' | 'entity_type' | 'entity_id'>, options?: TargetOptions): string {
  const target = noticeTarget(notice, options);
  return target?.kind === 'route' ? target.path : '/notifications';
}
