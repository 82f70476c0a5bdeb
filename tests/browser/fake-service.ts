// A small scripted stand-in of the streaming service for the browser tests: sign-in by phone
// and one-time code, tokens whose payload names the account, the profile, refresh, logout and
// the device calls, and a page of artists. A test overrides any path's answer.

export interface ServiceRequest {
  method: string;
  url: string;
  headers: Array<[string, string]>;
  body: string | null;
}

export interface ServiceReply {
  status: number;
  headers?: Record<string, string>;
  body?: string;
}

export interface Seen {
  method: string;
  path: string;
  query: Record<string, string>;
  body: unknown;
  authorization: string | undefined;
}

/** An answer a test scripts: a reply, 'hang' (never answers) or 'offline' (no reply at all). */
export type Scripted = { status: number; headers?: Record<string, string>; body?: unknown } | 'hang' | 'offline';

const base64Url = (text: string) => Buffer.from(text, 'utf8').toString('base64url');

/** A token whose payload carries the account id, as the service's do. */
export const tokenFor = (userId: number, n: number) => `${base64Url('{"alg":"HS256"}')}.${base64Url(JSON.stringify({ user_id: userId, n }))}.sig`;

export const artists = Array.from({ length: 40 }, (_, i) => ({ id: i + 1, type: 'artist', name: i % 3 === 0 ? `Artist ${i + 1}` : `هنرمند ${i + 1}`, image: null }));

export class FakeService {
  readonly seen: Seen[] = [];
  otp = '1234';
  user = { id: 42, name: 'نیکا رضایی', username: 'nika' };
  hasLikedArtists = true;
  /** Answers by path under /api/v1 ("login"); a function answers each request anew. */
  overrides = new Map<string, Scripted | ((seen: Seen) => Scripted)>();
  private issued = 0;
  private access = new Set<string>();
  private refresh = new Set<string>();

  /** Tokens the service will accept, as a previous sign-in on this PC left them. */
  issue(withRefresh = true): { access: string; refresh: string | null } {
    this.issued += 1;
    const access = tokenFor(this.user.id, this.issued);
    this.access.add(access);
    const refresh = withRefresh ? `refresh-${this.issued}` : null;
    if (refresh) this.refresh.add(refresh);
    return { access, refresh };
  }

  to(path: string): Seen[] {
    return this.seen.filter((s) => s.path === path);
  }

  async handle(request: ServiceRequest): Promise<ServiceReply | { error: string }> {
    const url = new URL(request.url);
    const path = url.pathname.replace(/^\/api\/v1\//, '');
    const authorization = request.headers.find(([k]) => k.toLowerCase() === 'authorization')?.[1];
    let body: unknown = null;
    try {
      body = request.body === null ? null : JSON.parse(request.body);
    } catch {
      body = request.body;
    }
    const seen: Seen = { method: request.method, path, query: Object.fromEntries(url.searchParams), body, authorization };
    this.seen.push(seen);
    const override = this.overrides.get(path);
    const answer = override === undefined ? this.answer(seen) : typeof override === 'function' ? override(seen) : override;
    if (answer === 'hang') return new Promise(() => undefined);
    if (answer === 'offline') return { error: 'could not connect to the server' };
    return {
      status: answer.status,
      headers: { 'content-type': 'application/json', ...answer.headers },
      body: answer.body === undefined ? '' : typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body),
    };
  }

  private signedIn(seen: Seen): boolean {
    return seen.authorization !== undefined && this.access.has(seen.authorization.replace(/^Bearer /, ''));
  }

  private answer(seen: Seen): Exclude<Scripted, 'hang' | 'offline'> {
    const body = (seen.body ?? {}) as Record<string, unknown>;
    switch (seen.path) {
      case 'login':
        return /^09\d{9}$/.test(String(body.phone_number)) ? { status: 200, body: { message: 'code sent' } } : { status: 400, body: {} };
      case 'verify-otp': {
        if (body.otp !== this.otp) return { status: 401, body: { error_code: 'invalid', message: 'wrong code' } };
        const tokens = this.issue();
        return { status: 200, body: { token: tokens.access, refresh_token: tokens.refresh, user: this.user, has_liked_artists: this.hasLikedArtists } };
      }
      case 'auth/refresh': {
        if (!this.refresh.has(String(body.refresh_token))) return { status: 401, body: { message: 'refused' } };
        const tokens = this.issue();
        return { status: 200, body: { token: tokens.access, refresh_token: tokens.refresh } };
      }
      case 'user':
        return this.signedIn(seen) ? { status: 200, body: { user: this.user, has_liked_artists: this.hasLikedArtists } } : { status: 401, body: {} };
      case 'artists': {
        const page = Number(seen.query.page ?? 1);
        return { status: 200, body: { data: artists.slice((page - 1) * 20, page * 20), page, has_next_page: page * 20 < artists.length } };
      }
      case 'search/artists':
        return { status: 200, body: { data: artists.filter((a) => a.name.includes(seen.query.q ?? '')) } };
      case 'logout':
      case 'user/device/update':
      case 'user/device/delete':
      case 'auth/claim-device':
      case 'artists/like':
        return this.signedIn(seen) ? { status: 200, body: {} } : { status: 401, body: {} };
      default:
        return { status: 404, body: {} };
    }
  }
}
