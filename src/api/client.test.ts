import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, NetworkError, UpdateRequiredError, ValidationError } from '../platform/errors';
import { readUpdateRequired, USER_AGENT } from './client';
import { InvalidIdError } from './ids';
import { RequestGate } from './request-gate';
import { accessFor, ORIGIN, rig, tokenWith, type Answer, type Script } from './testing/scripted-fetch';

const passThrough = { run: <T>(task: () => Promise<T>) => task() };
const REFRESH = '/api/v1/auth/refresh';

/** A client whose requests are not held by the gate (the gate has its own tests below). */
const open = (options: Parameters<typeof rig>[0] = {}) => rig({ ...options, client: { gate: passThrough, ...options.client } });

/** Answers 401 to every token but `valid`, and a refresh with `refreshed`. */
function serviceWith(valid: string, refreshed: Answer | (() => Answer | Promise<Answer>)): Script {
  return (req) => {
    if (req.path === REFRESH) return typeof refreshed === 'function' ? refreshed() : refreshed;
    return req.headers.Authorization === `Bearer ${valid}` ? { status: 200, body: { ok: req.path } } : { status: 401, body: { error: 'unauthenticated' } };
  };
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('ApiClient addresses', () => {
  it.each([
    ['an API path', 'tracks/5', {}, `${ORIGIN}/api/v1/tracks/5`],
    ['a site path', '/external/visitpost/abc', {}, `${ORIGIN}/external/visitpost/abc`],
    ['undefined values left out', 'artists/3/tracks', { page: 2, sort: undefined }, `${ORIGIN}/api/v1/artists/3/tracks?page=2`],
    ['an empty query', 'user', {}, `${ORIGIN}/api/v1/user`],
    ['form-encoded values', 'search', { q: 'سلام & hi' }, `${ORIGIN}/api/v1/search?q=%D8%B3%D9%84%D8%A7%D9%85+%26+hi`],
  ])('%s', (_name, path, query, expected) => {
    expect(open().client.address(path, query)).toBe(expected);
  });

  it.each(['playlists/../logout', 'playlists/%2E%2e/delete', 'tracks/5%2Fx', 'a\\b', '/external/visitpost/x?y', 'tracks/.'])(
    'refuses %s before anything is sent',
    async (path) => {
      const { client, net } = open();
      await expect(client.get(path)).rejects.toBeInstanceOf(InvalidIdError);
      expect(net.requests).toEqual([]);
    },
  );
});

describe('ApiClient requests', () => {
  it('send exactly the identity headers, the token and the body', async () => {
    const { client, net, tokens } = open();
    await client.get('user');
    await client.post('artists/like', { ids: [1] });
    await client.post('login', { phone_number: '09120000000' }, { anonymous: true });
    const form = new FormData();
    form.append('username', 'u');
    await client.postForm('user/update', form);
    await client.del('playlists/p-1/delete');
    tokens.stored = null;
    await client.get('categories');

    const identity = { 'X-WINDOWS-APP-VERSION': '1.0.1', 'User-Agent': USER_AGENT, Accept: 'application/json' };
    const bearer = { Authorization: `Bearer ${accessFor(7)}` };
    expect(net.requests.map((r) => [r.method, r.headers, r.body])).toEqual([
      ['GET', { ...identity, ...bearer }, undefined],
      ['POST', { ...identity, ...bearer, 'Content-Type': 'application/json' }, { ids: [1] }],
      ['POST', { ...identity, 'Content-Type': 'application/json' }, { phone_number: '09120000000' }],
      ['POST', { ...identity, ...bearer }, [['username', 'u']]],
      ['DELETE', { ...identity, ...bearer }, undefined],
      ['GET', identity, undefined],
    ]);
  });

  it('ask the shell for the version once, and again after a failure', async () => {
    let fail = true;
    const { client, net, versionAsked } = open({
      version: async () => {
        if (fail) throw 'version unavailable';
        return '1.0.1';
      },
    });
    await expect(client.get('user')).rejects.toBe('version unavailable');
    expect(net.requests).toEqual([]);
    fail = false;
    await client.get('user');
    await client.get('user');
    expect(versionAsked()).toBe(2);
  });

  it('fail with the token store’s error when the tokens cannot be read', async () => {
    const { client, tokens } = open();
    tokens.failGet = 'access denied (os error 5)';
    await expect(client.get('user')).rejects.toBe('access denied (os error 5)');
  });
});

describe('ApiClient replies', () => {
  it.each<[string, Answer, unknown]>([
    ['an empty body', { status: 200 }, undefined],
    ['a text that is not JSON', { status: 200, body: 'OK' }, 'OK'],
    ['JSON', { status: 201, body: { data: [1] } }, { data: [1] }],
    ['a truncated JSON body, kept as text', { status: 200, body: '{"data": [1, ' }, '{"data": [1, '],
  ])('resolve with %s', async (_name, answer, expected) => {
    const { client } = open({ script: () => answer });
    await expect(client.get('x')).resolves.toEqual(expected);
  });

  it.each<[string, Answer, (err: unknown) => void]>([
    ['an HTML error page', { status: 502, body: '<html><body>Bad gateway</body></html>' }, (err) => {
      expect(err).toBeInstanceOf(ApiError);
      expect(err).toMatchObject({ status: 502, body: '<html><body>Bad gateway</body></html>', message: 'مشکلی پیش آمد؛ کمی بعد دوباره تلاش کنید' });
    }],
    ['a 404 with an English message', { status: 404, body: { message: 'Not found', error_code: 'missing' } }, (err) => {
      expect(err).toMatchObject({ name: 'ApiError', status: 404, code: 'missing', message: 'چیزی پیدا نشد' });
    }],
    ['a 422', { status: 422, body: { errors: { otp: ['کد نادرست است.'] } } }, (err) => {
      expect(err).toBeInstanceOf(ValidationError);
      expect((err as ValidationError).details).toEqual({ otp: ['کد نادرست است'] });
    }],
    ['a body that breaks off', { status: 200, text: () => Promise.reject(new TypeError('connection reset')) }, (err) => {
      expect(err).toBeInstanceOf(NetworkError);
      expect((err as NetworkError).reason).toBe('offline');
    }],
  ])('reject %s with a typed error', async (_name, answer, check) => {
    const { client } = open({ script: () => answer });
    check(await client.get('x').catch((err: unknown) => err));
  });

  it('read Retry-After of a 429 as seconds or as a date, at most an hour', async () => {
    vi.useFakeTimers({ now: Date.parse('2030-01-01T00:00:00Z') });
    const cases: Array<[string | undefined, number | undefined]> = [
      ['120', 120],
      [' 30 ', 30],
      ['Tue, 01 Jan 2030 00:01:30 GMT', 90],
      ['Tue, 01 Jan 2030 00:00:00 GMT', undefined],
      ['0', undefined],
      ['soon', undefined],
      [undefined, undefined],
      ['86400', 3600],
      ['Wed, 02 Jan 2030 00:00:00 GMT', 3600],
    ];
    for (const [header, expected] of cases) {
      const { client } = open({ script: () => ({ status: 429, headers: header === undefined ? {} : ({ 'Retry-After': header } as Record<string, string>) }) });
      const err = (await client.get('x').catch((e: unknown) => e)) as ApiError;
      expect([header, err.status, err.retryAfter]).toEqual([header, 429, expected]);
    }
  });

  it('tell a time-out from a lost connection, and report connectivity', async () => {
    vi.useFakeTimers();
    const hanging = open({ script: () => 'hang' });
    const waiting = hanging.client.get('x').catch((err: unknown) => err);
    await vi.advanceTimersByTimeAsync(11_999);
    expect(hanging.net.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await waiting).toMatchObject({ name: 'NetworkError', reason: 'timeout' });

    const slowBody = open({ script: () => ({ status: 200, text: () => new Promise<string>(() => undefined) }) });
    const reading = slowBody.client.post('x', undefined, { timeoutMs: 3000 }).catch((err: unknown) => err);
    await vi.advanceTimersByTimeAsync(3000);
    expect(await reading).toMatchObject({ name: 'NetworkError', reason: 'timeout' });

    const down = open({ script: () => new TypeError('Load failed') });
    expect(await down.client.get('x').catch((err: unknown) => err)).toMatchObject({ name: 'NetworkError', reason: 'offline' });

    expect([hanging.online, slowBody.online, down.online]).toEqual([[false], [true], [false]]);
    const up = open({ script: () => ({ status: 500 }) });
    await up.client.get('x').catch(() => undefined);
    expect(up.online).toEqual([true]);
  });

  it('repeat a GET after a transport failure only as often as asked', async () => {
    const { client, net } = open({ script: (_req, i) => (i < 2 ? new TypeError('Load failed') : { status: 200, body: 'OK' }) });
    await expect(client.get('x', undefined, { retry: 2 })).resolves.toBe('OK');
    expect(net.requests).toHaveLength(3);
    const once = open({ script: () => new TypeError('Load failed') });
    await expect(once.client.post('x')).rejects.toBeInstanceOf(NetworkError);
    expect(once.net.requests).toHaveLength(1);
  });

  it('reject a request the caller cancels with the signal’s reason, leaving connectivity alone', async () => {
    const { client, online } = open({ script: () => 'hang' });
    const controller = new AbortController();
    const waiting = client.get('x', undefined, { signal: controller.signal }).catch((err: unknown) => err);
    await vi.waitFor(() => expect(online).toEqual([]));
    controller.abort();
    expect(await waiting).toMatchObject({ name: 'AbortError' });
    expect(online).toEqual([]);
  });
});

describe('ApiClient token refresh', () => {
  const A1 = accessFor(7, 1);
  const A2 = accessFor(7, 2);

  it('runs one refresh for requests that meet 401 together, and repeats each once', async () => {
    let answerRefresh!: () => void;
    const refreshed = new Promise<void>((resolve) => (answerRefresh = resolve));
    const { client, net, tokens } = open({
      tokens: { access: A1, refresh: 'r1' },
      script: serviceWith(A2, async () => {
        await refreshed;
        return { status: 200, body: { token: A2, refresh_token: 'r2' } };
      }),
    });
    const all = Promise.all([client.get('a'), client.get('b'), client.post('c')]);
    await vi.waitFor(() => expect(net.to(REFRESH)).toHaveLength(1));
    answerRefresh();
    await expect(all).resolves.toEqual([{ ok: '/api/v1/a' }, { ok: '/api/v1/b' }, { ok: '/api/v1/c' }]);

    const [refresh] = net.to(REFRESH);
    expect(refresh!.body).toEqual({ refresh_token: 'r1' });
    expect(refresh!.headers.Authorization).toBeUndefined();
    expect(tokens.sets).toEqual([{ access: A2, refresh: 'r2' }]);
    expect(net.requests.filter((r) => r.headers.Authorization === `Bearer ${A2}`).map((r) => r.path).sort()).toEqual([
      '/api/v1/a',
      '/api/v1/b',
      '/api/v1/c',
    ]);
  });

  it('keeps the old refresh token when the answer brings none', async () => {
    const { client, tokens } = open({ tokens: { access: A1, refresh: 'r1' }, script: serviceWith(A2, { status: 200, body: { token: A2 } }) });
    await client.get('a');
    expect(tokens.stored).toEqual({ access: A2, refresh: 'r1' });
  });

  it.each<[string, string, string, boolean]>([
    ['the same account’s new token is used without a refresh', A1, accessFor(7, 2), true],
    ['another account’s token is not used', A1, accessFor(8, 2), false],
    ['a token without an account id is never matched', tokenWith({ n: 1 }), tokenWith({ n: 2 }), false],
  ])('after another request changed the stored tokens, %s', async (_name, sent, storedAccess, reused) => {
    const r = open({ tokens: { access: sent, refresh: 'r1' } });
    const service = serviceWith(storedAccess, { status: 500 });
    r.net.script = (req, i) => {
      if (i === 0) r.tokens.stored = { access: storedAccess, refresh: 'r9' };
      return service(req, i);
    };
    const outcome = await r.client.get('a').catch((err: unknown) => err);
    expect(r.net.to(REFRESH)).toEqual([]);
    if (reused) expect(outcome).toEqual({ ok: '/api/v1/a' });
    else expect(outcome).toMatchObject({ name: 'ApiError', status: 401, body: { error: 'unauthenticated' } });
    expect(r.net.requests).toHaveLength(reused ? 2 : 1);
  });

  it('without a refresh token signs out once as expired, however many requests meet the 401', async () => {
    const { client, net, signedOut } = open({ tokens: { access: A1, refresh: null }, script: serviceWith(A2, { status: 500 }) });
    const outcomes = await Promise.all([client.get('a'), client.get('b')].map((p) => p.catch((err: unknown) => err)));
    expect(outcomes).toMatchObject([{ status: 401 }, { status: 401 }]);
    expect(signedOut).toEqual(['no-refresh-token']);
    expect(net.to(REFRESH)).toEqual([]);
  });

  it('clears the tokens and signs out once when the service refuses the refresh', async () => {
    const { client, tokens, signedOut } = open({ tokens: { access: A1, refresh: 'r1' }, script: serviceWith(A2, { status: 401, body: {} }) });
    const outcomes = await Promise.all([client.get('a'), client.get('b'), client.get('c')].map((p) => p.catch((err: unknown) => err)));
    expect(outcomes.map((e) => (e as ApiError).status)).toEqual([401, 401, 401]);
    expect(tokens.stored).toBeNull();
    expect(tokens.clears).toBe(1);
    expect(signedOut).toEqual(['refused']);
  });

  it('leaves a new sign-in alone when the refresh ends after it', async () => {
    for (const answer of [{ status: 403 }, { status: 200, body: { token: A2 } }, { status: 429 }] as Answer[]) {
      const r = open({ tokens: { access: A1, refresh: 'r1' } });
      const newSignIn = { access: accessFor(9), refresh: 'r-new' };
      r.net.script = serviceWith(A2, () => {
        r.tokens.stored = { ...newSignIn };
        return answer;
      });
      await expect(r.client.get('a')).rejects.toMatchObject({ status: (answer as { status: number }).status === 200 ? 401 : (answer as { status: number }).status });
      expect([r.tokens.stored, r.tokens.clears, r.tokens.sets, r.signedOut]).toEqual([newSignIn, 0, [], []]);
      // No block was set for the old token either.
      r.tokens.stored = { access: A1, refresh: 'r1' };
      r.net.script = serviceWith(A2, { status: 200, body: { token: A2 } });
      await expect(r.client.get('a')).resolves.toEqual({ ok: '/api/v1/a' });
    }
  });

  it('fails a refresh whose 2xx answer has no token', async () => {
    const { client, tokens } = open({ tokens: { access: A1, refresh: 'r1' }, script: serviceWith(A2, { status: 200, body: '<html>ok</html>' }) });
    await expect(client.get('a')).rejects.toMatchObject({ name: 'ApiError', status: 200 });
    expect(tokens.stored).toEqual({ access: A1, refresh: 'r1' });
  });

  it('does not refresh a second time when the repeated request meets 401 again', async () => {
    const { client, net } = open({ tokens: { access: A1, refresh: 'r1' }, script: serviceWith('none', { status: 200, body: { token: A2 } }) });
    await expect(client.get('a')).rejects.toMatchObject({ status: 401 });
    expect(net.requests.map((r) => r.path)).toEqual(['/api/v1/a', REFRESH, '/api/v1/a']);
  });

  it('never refreshes for a request that forbids it, nor for one that sent no token', async () => {
    const { client, net, tokens } = open({ tokens: { access: A1, refresh: 'r1' }, script: serviceWith(A2, { status: 200, body: { token: A2 } }) });
    await expect(client.post('logout', undefined, { refresh: false })).rejects.toMatchObject({ status: 401 });
    await expect(client.post('verify-otp', {}, { anonymous: true })).rejects.toMatchObject({ status: 401 });
    tokens.stored = null;
    await expect(client.get('user')).rejects.toMatchObject({ status: 401 });
    expect(net.to(REFRESH)).toEqual([]);
  });

  it('tries the refresh once more after a transport failure, and times it out after 5 s', async () => {
    vi.useFakeTimers();
    const { client, net } = open({
      tokens: { access: A1, refresh: 'r1' },
      script: (req) => (req.path !== REFRESH ? serviceWith(A2, { status: 500 })(req, 0) : net.to(REFRESH).length === 1 ? new TypeError('reset') : 'hang'),
    });
    const outcome = client.get('a').catch((err: unknown) => err);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(net.to(REFRESH)).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toMatchObject({ name: 'NetworkError', reason: 'timeout' });
  });
});

describe('ApiClient refresh block', () => {
  const A1 = accessFor(7, 1);

  it.each([
    ['the Retry-After of the answer', { 'Retry-After': '120' }, 120],
    ['60 s without the header', {} as Record<string, string>, 60],
    ['at most an hour', { 'Retry-After': '604800' }, 3600],
  ])('holds refreshes with that token for %s', async (_name, headers, seconds) => {
    vi.useFakeTimers({ now: 0 });
    const r = open({ tokens: { access: A1, refresh: 'r1' }, script: serviceWith('none', { status: 429, headers }) });
    await expect(r.client.get('a')).rejects.toMatchObject({ status: 429 });
    await vi.advanceTimersByTimeAsync(seconds * 1000 - 1);
    await expect(r.client.refreshTokens('r1')).rejects.toMatchObject({ status: 429, retryAfter: 1 });
    expect(r.net.to(REFRESH)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await r.client.refreshTokens('r1').catch(() => undefined);
    expect(r.net.to(REFRESH)).toHaveLength(2);
  });

  it('answers a held refresh at once with the time left, and lets another token through', async () => {
    vi.useFakeTimers({ now: 0 });
    const r = open({ tokens: { access: A1, refresh: 'r1' }, script: serviceWith('none', { status: 429, headers: { 'Retry-After': '120' } }) });
    await r.client.get('a').catch(() => undefined);
    await vi.advanceTimersByTimeAsync(30_500);
    await expect(r.client.refreshTokens('r1')).rejects.toMatchObject({ status: 429, retryAfter: 90 });
    expect(r.net.to(REFRESH)).toHaveLength(1);
    r.tokens.stored = { access: A1, refresh: 'r2' };
    await r.client.refreshTokens('r2').catch(() => undefined);
    expect(r.net.to(REFRESH)).toHaveLength(2);
  });
});

describe('ApiClient update required', () => {
  it('passes the 426 body’s address and version on each time, then rejects', async () => {
    const { client, updateRequired } = open({
      script: () => ({ status: 426, body: { update_url: 'https://www.service.test/download', min_supported_version: ' 1.2.0 ' } }),
    });
    await expect(client.get('x')).rejects.toBeInstanceOf(UpdateRequiredError);
    await expect(client.post('y')).rejects.toMatchObject({ status: 426 });
    expect(updateRequired).toEqual([
      ['https://www.service.test/download', '1.2.0'],
      ['https://www.service.test/download', '1.2.0'],
    ]);
  });

  it.each<[string, unknown, string | undefined, string | undefined]>([
    ['plain http', { update_url: 'http://x.test/a', min_supported_version: '1' }, undefined, '1'],
    ['a blank inside the address', { update_url: 'https://x.test/a b' }, undefined, undefined],
    ['a bare scheme', { update_url: 'https://' }, undefined, undefined],
    ['four groups', { min_supported_version: '1.2.3.4' }, undefined, '1.2.3.4'],
    ['five groups', { min_supported_version: '1.2.3.4.5' }, undefined, undefined],
    ['a version with letters', { min_supported_version: '1.2-beta' }, undefined, undefined],
    ['no object at all', '<html>', undefined, undefined],
  ])('reads %s', (_name, body, url, version) => {
    expect(readUpdateRequired(body)).toEqual({ updateUrl: url, minSupportedVersion: version });
  });

  it('latches a 426 answer to a refresh: later refreshes fail alike without a request', async () => {
    const { client, net, updateRequired } = open({
      tokens: { access: accessFor(7), refresh: 'r1' },
      script: serviceWith('none', { status: 426, body: { min_supported_version: '2.0' } }),
    });
    await expect(client.get('a')).rejects.toBeInstanceOf(UpdateRequiredError);
    const later = (await client.refreshTokens('other').catch((e: unknown) => e)) as UpdateRequiredError;
    expect(later).toBeInstanceOf(UpdateRequiredError);
    expect(later.body).toEqual({ min_supported_version: '2.0' });
    expect(net.to(REFRESH)).toHaveLength(1);
    expect(updateRequired).toEqual([[undefined, '2.0']]);
  });
});

describe('ApiClient handlers', () => {
  it('replace only the slots given, and a failing handler does not change the outcome', async () => {
    const r = open({ tokens: { access: accessFor(7), refresh: null }, script: () => ({ status: 401 }) });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    r.client.setHandlers({
      signedOut: () => {
        throw new Error('handler broke');
      },
    });
    await expect(r.client.get('a')).rejects.toMatchObject({ status: 401 });
    expect(error).toHaveBeenCalled();
    r.net.script = () => ({ status: 426 });
    await r.client.get('a').catch(() => undefined);
    expect(r.updateRequired).toEqual([[undefined, undefined]]);
  });
});

describe('RequestGate in the client', () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }));

  it('after a quiet half hour sends one request first, so the others follow with its new token', async () => {
    const A1 = accessFor(7, 1);
    const A2 = accessFor(7, 2);
    const r = rig({ tokens: { access: A1, refresh: 'r1' }, script: serviceWith(A2, { status: 200, body: { token: A2 } }) });
    await expect(Promise.all([r.client.get('a'), r.client.get('b'), r.client.get('c')])).resolves.toHaveLength(3);
    expect(r.net.requests.map((q) => [q.path, q.headers.Authorization === `Bearer ${A2}`])).toEqual([
      ['/api/v1/a', false],
      [REFRESH, false],
      ['/api/v1/a', true],
      ['/api/v1/b', true],
      ['/api/v1/c', true],
    ]);
  });

  it('uses the gate it is given', async () => {
    const gate = new RequestGate();
    const run = vi.spyOn(gate, 'run');
    const r = rig({ client: { gate } });
    await r.client.get('a');
    expect(run).toHaveBeenCalledTimes(1);
  });
});
