import { createHash } from 'node:crypto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Answer, SeenRequest } from '../../api/testing/scripted-fetch';
import { needsOnboarding } from './auth-store';
import { buildDeviceRecord, deviceRecordDigest, type DeviceFacts } from './device-record';
import { accessFor, authRig, FakeNative, settle } from './testing/auth-rig';

const USER = '/api/v1/user';
const DEVICE_UPDATE = '/api/v1/user/device/update';
const profile = { id: 7, name: 'نیکا' };

/** A service that knows every path the auth store uses; `overrides` change one path's answer. */
function service(overrides: Record<string, Answer | ((req: SeenRequest) => Answer | Promise<Answer>)> = {}) {
  return (req: SeenRequest): Answer | Promise<Answer> => {
    const special = overrides[req.path.replace('/api/v1/', '')];
    if (special !== undefined) return typeof special === 'function' ? special(req) : special;
    if (req.path === USER) return { status: 200, body: { user: profile, has_liked_artists: true } };
    return { status: 200, body: {} };
  };
}

const stored = (access = accessFor(7), refresh: string | null = 'r1') => ({ access, refresh });

const verified = (userId: number, overrides: Record<string, unknown> = {}) => ({
  token: accessFor(userId, 2),
  refresh_token: `r-${userId}`,
  user: { id: userId, name: `user ${userId}` },
  has_liked_artists: true,
  ...overrides,
});

afterEach(() => {
  vi.useRealTimers();
});

describe('bootstrap', () => {
  it('opens the token’s account, claims the legacy device, then sends the device record', async () => {
    const native = new FakeNative();
    native.legacyId = 'legacy-1';
    const { auth, net } = authRig({ tokens: stored(accessFor(' 42 ')), script: service(), native });
    await auth.bootstrap();
    await vi.waitFor(() => expect(net.to(DEVICE_UPDATE)).toHaveLength(1));
    expect(auth.store.getState()).toMatchObject({ status: 'signedIn', user: profile, profileUnavailable: false });
    expect(auth.currentAccount.getState()).toEqual({ id: 7, account: '42' });
    expect(native.calls.find(([c]) => c === 'offline_open_account')?.[1]).toEqual({ account: '42' });
    expect(net.requests.map((r) => r.path)).toEqual([USER, '/api/v1/auth/claim-device', DEVICE_UPDATE]);
    expect(net.requests[1]!.body).toEqual({ device_id: 'legacy-1', fcm_token: null });
    expect(native.legacyId).toBeNull();
    // The legacy id is gone by the time the record is sent, so the record goes without it.
    expect(net.requests[2]!.body).toEqual({ ...buildDeviceRecord(deviceFacts()), fcm_token: null });
  });

  it.each<[string, Parameters<typeof authRig>[0], Record<string, unknown>]>([
    ['no stored tokens', { tokens: null }, { status: 'signedOut', user: null }],
    ['tokens that cannot be read', { tokens: stored() }, { status: 'signedOut' }],
    ['a profile the service cannot give', { tokens: stored(), script: service({ user: { status: 503 } }) }, { status: 'signedIn', profileUnavailable: true }],
    ['a profile answer of the wrong shape', { tokens: stored(), script: service({ user: { status: 200, body: '<html>' } }) }, { status: 'signedIn', profileUnavailable: true }],
    ['a profile the network cannot reach', { tokens: stored(), script: service({ user: new TypeError('down') }) }, { status: 'signedIn', profileUnavailable: true }],
    [
      'a 401 whose refresh the service refuses',
      { tokens: stored(), script: service({ user: { status: 401 }, 'auth/refresh': { status: 401 } }) },
      { status: 'signedOut', user: null },
    ],
    ['a 401 with no refresh token', { tokens: stored(accessFor(7), null), script: service({ user: { status: 401 } }) }, { status: 'expired', user: null }],
  ])('%s', async (name, options, expected) => {
    const r = authRig(options);
    if (name === 'tokens that cannot be read') r.tokens.failGet = 'credential store unavailable';
    await r.auth.bootstrap();
    await settle();
    expect(r.auth.store.getState()).toMatchObject(expected);
  });

  it('signs out when the profile still answers 401 after a refresh, clearing the tokens', async () => {
    const { auth, tokens, net } = authRig({
      tokens: stored(),
      script: service({ user: { status: 401 }, 'auth/refresh': { status: 200, body: { token: accessFor(7, 9) } } }),
    });
    await auth.bootstrap();
    expect(auth.store.getState().status).toBe('signedOut');
    expect(tokens.stored).toBeNull();
    expect(net.to('/api/v1/auth/refresh')).toHaveLength(1);
  });

  it('opens no store for a token without a readable account, and still signs in', async () => {
    const { auth, native } = authRig({ tokens: stored('opaque-token'), script: service() });
    await auth.bootstrap();
    expect(auth.store.getState().status).toBe('signedIn');
    expect(auth.currentAccount.getState().account).toBeNull();
    expect(native.names('offline_open')).toEqual([]);
  });

  it('neither claims nor syncs the device for tokens without a refresh token', async () => {
    const native = new FakeNative();
    native.legacyId = 'legacy-1';
    const { auth, net } = authRig({ tokens: stored(accessFor(7), null), script: service(), native });
    await auth.bootstrap();
    await settle();
    expect(auth.store.getState().status).toBe('signedIn');
    expect(net.requests.map((r) => r.path)).toEqual([USER]);
  });

  it('drops a profile that arrives after the user signed out', async () => {
    let answer!: (a: Answer) => void;
    const { auth } = authRig({ tokens: stored(), script: service({ user: () => new Promise((resolve) => (answer = resolve)) }) });
    const booting = auth.bootstrap();
    await vi.waitFor(() => expect(answer).toBeDefined());
    await auth.signOut();
    answer({ status: 200, body: { user: profile, has_liked_artists: false } });
    await booting;
    expect(auth.store.getState()).toMatchObject({ status: 'signedOut', user: null });
  });
});

function deviceFacts(overrides: Partial<DeviceFacts> = {}): DeviceFacts {
  return { osVersion: '10.0.22631', brand: 'Lenovo', model: 'ThinkPad X1', locale: 'fa-IR', timezone: 'Asia/Tehran', ...overrides };
}

describe('the device record', () => {
  it.each<[string, Partial<DeviceFacts>, Record<string, string | undefined>]>([
    ['Windows 11 by its build', { osVersion: '10.0.22631' }, { os_version: '11' }],
    ['Windows 10 by its build', { osVersion: '10.0.19045' }, { os_version: '10' }],
    ['another version', { osVersion: '6.1.7601' }, { os_version: undefined }],
    ['a version with more parts', { osVersion: '10.0.22631.1' }, { os_version: undefined }],
    ['an unfilled brand in any case', { brand: ' To Be Filled By O.E.M. ', model: 'System Product Name' }, { device_brand: undefined, device_model: undefined }],
    ['hardware trimmed', { brand: '  Dell Inc. ' }, { device_brand: 'Dell Inc.' }],
    ['no hardware', { brand: null, model: '' }, { device_brand: undefined, device_model: undefined }],
    ['an undetermined locale', { locale: 'und' }, { locale: undefined }],
    ['a blank time zone', { timezone: ' ' }, { timezone: undefined }],
  ])('%s', (_name, overrides, expected) => {
    const record = buildDeviceRecord(deviceFacts(overrides));
    for (const [key, value] of Object.entries(expected)) expect(record[key]).toBe(value);
  });

  it('keeps the service’s key order and digests the sorted record with the token', async () => {
    const record = buildDeviceRecord(deviceFacts());
    expect(Object.keys(record)).toEqual(['os_type', 'os_version', 'installer_package', 'device_type', 'device_brand', 'device_model', 'locale', 'timezone']);
    const sorted = '{"device_brand":"Lenovo","device_model":"ThinkPad X1","device_type":"desktop","installer_package":"website","locale":"fa-IR","os_type":"windows","os_version":"11","timezone":"Asia/Tehran"}';
    expect(await deviceRecordDigest(record, 'tok')).toBe(createHash('sha256').update(`${sorted}tok`).digest('hex'));
  });

  it('is sent once for the same PC, account and token, again for a new token, and again after a failed send', async () => {
    const native = new FakeNative();
    const start = async (access: string, update: Answer = { status: 200 }) => {
      const r = authRig({ tokens: stored(access), script: service({ 'user/device/update': update }), native });
      const reads = native.loads('device-sync');
      await r.auth.bootstrap();
      // The sync compares digests right after reading the stored one.
      await vi.waitFor(() => expect(native.loads('device-sync')).toBe(reads + 1));
      await settle();
      return r.net.to(DEVICE_UPDATE).length;
    };
    expect(await start(accessFor(7, 1))).toBe(1);
    expect(JSON.parse(native.states.get('device-sync')!)).toMatch(/^[0-9a-f]{64}$/);
    expect(await start(accessFor(7, 1))).toBe(0);
    expect(await start(accessFor(7, 2), { status: 500 })).toBe(1);
    expect(await start(accessFor(7, 2))).toBe(1);
    expect(await start(accessFor(7, 2))).toBe(0);
  });

  it('keeps the legacy id when its claim fails, and claims again at the next start', async () => {
    const native = new FakeNative();
    native.legacyId = 'legacy-1';
    const start = async (claim: Answer) => {
      const r = authRig({ tokens: stored(), script: service({ 'auth/claim-device': claim }), native });
      await r.auth.bootstrap();
      await settle();
      return r.net;
    };
    const first = await start({ status: 500 });
    expect(native.legacyId).toBe('legacy-1');
    // The record carries the id that is still kept.
    expect(first.to(DEVICE_UPDATE)[0]!.body).toMatchObject({ device_id: 'legacy-1' });
    await start({ status: 200 });
    expect(native.legacyId).toBeNull();
  });
});

describe('completeLogin', () => {
  it('stores the tokens and signs in with the answer’s user, then opens the account and registers the device', async () => {
    const { auth, tokens, net, native } = authRig({ script: service() });
    await auth.bootstrap();
    await auth.completeLogin({ ...verified(9), has_liked_artists: false });
    await settle();
    expect(tokens.stored).toEqual({ access: accessFor(9, 2), refresh: 'r-9' });
    expect(auth.store.getState()).toMatchObject({ status: 'signedIn', user: { id: 9 }, hasLikedArtists: false });
    expect(needsOnboarding(auth.store.getState())).toBe(true);
    expect(native.calls.find(([c]) => c === 'offline_open_account')?.[1]).toEqual({ account: '9' });
    expect(net.to(DEVICE_UPDATE)).toHaveLength(1);
  });

  it('fails without changing anything when the tokens cannot be stored', async () => {
    const { auth, tokens } = authRig({ script: service() });
    await auth.bootstrap();
    tokens.set = () => Promise.reject('access denied');
    await expect(auth.completeLogin(verified(9))).rejects.toBe('access denied');
    expect(auth.store.getState()).toMatchObject({ status: 'signedOut', user: null });
  });

  it.each([
    ['"true"', 'true', false],
    ['upper case', 'TRUE', true],
    ['no file', undefined, true],
  ])('reads the onboarding flag %s', async (_name, flag, needs) => {
    const native = new FakeNative();
    if (flag !== undefined) native.states.set('onboarding', flag);
    const { auth } = authRig({ script: service(), native });
    await auth.completeLogin({ ...verified(9), has_liked_artists: false });
    expect(needsOnboarding(auth.store.getState())).toBe(needs);
  });

  it('fetches the profile when the answer came without one', async () => {
    const { auth } = authRig({ script: service() });
    await auth.completeLogin({ ...verified(7), user: null });
    await vi.waitFor(() => expect(auth.store.getState().user).toEqual(profile));
  });
});

describe('signOut', () => {
  async function signedIn(options: Parameters<typeof authRig>[0] = {}) {
    const r = authRig({ tokens: stored(), script: service(), ...options });
    await r.auth.bootstrap();
    await settle();
    return r;
  }

  it('tells the service, closes the store and forgets the session', async () => {
    const native = new FakeNative();
    native.legacyId = 'legacy-1';
    native.states.set('onboarding', 'true');
    const r = await signedIn({ native, script: service({ 'auth/claim-device': { status: 500 } }) });
    r.net.requests.length = 0;
    expect(await r.auth.signOut()).toBe(true);
    expect(r.net.requests.map((q) => [q.path, q.body])).toEqual([
      ['/api/v1/logout', undefined],
      ['/api/v1/user/device/delete', { device_id: 'legacy-1', refresh_token: 'r1' }],
    ]);
    expect(r.tokens.stored).toBeNull();
    expect(Object.fromEntries(native.states)).toMatchObject({ 'device-sync': 'null', onboarding: 'false' });
    expect(native.names('offline_').slice(-1)).toEqual(['offline_close_account']);
    expect(r.auth.store.getState()).toMatchObject({ status: 'signedOut', user: null, skippedOnboarding: false });
    expect(r.auth.currentAccount.getState()).toEqual({ id: null, account: null });
  });

  it('completes locally when the service cannot be reached, each call given up after 5 s', async () => {
    const r = await signedIn({ script: service({ logout: 'hang' }) });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const out = r.auth.signOut();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await out).toBe(true);
    expect(r.tokens.stored).toBeNull();
    expect(r.auth.store.getState().status).toBe('signedOut');
  });

  it('wipes, then closes, with deleteDownloads; a failed wipe answers false and still signs out', async () => {
    const r = await signedIn();
    r.native.calls.length = 0;
    expect(await r.auth.signOut({ deleteDownloads: true })).toBe(true);
    expect(r.native.names('offline_')).toEqual(['offline_wipe', 'offline_close_account']);

    const again = await signedIn();
    again.native.failing.set('offline_wipe', 'disk busy');
    expect(await again.auth.signOut({ deleteDownloads: true })).toBe(false);
    expect(again.auth.store.getState().status).toBe('signedOut');
    expect(again.tokens.stored).toBeNull();
  });

  it('leaves a sign-in that completes during a long wipe untouched', async () => {
    const r = await signedIn();
    r.native.hold('offline_wipe');
    const out = r.auth.signOut({ deleteDownloads: true });
    await vi.waitFor(() => expect(r.native.names()).toContain('offline_wipe'));
    await r.auth.completeLogin(verified(9));
    r.native.release('offline_wipe');
    expect(await out).toBe(true);
    await settle();
    expect(r.tokens.stored).toEqual({ access: accessFor(9, 2), refresh: 'r-9' });
    expect(r.auth.store.getState()).toMatchObject({ status: 'signedIn', user: { id: 9 } });
    // The old account was wiped and closed before the new one opened, and nothing closed it after.
    expect(r.native.names('offline_').filter((c) => c !== 'offline_set_online')).toEqual([
      'offline_open_account',
      'offline_wipe',
      'offline_close_account',
      'offline_open_account',
    ]);
    expect(r.native.states.get('device-sync')).not.toBe('null');
  });

  it('stops before the store when a sign-in completes while the service is told', async () => {
    let answer!: (a: Answer) => void;
    const r = await signedIn({ script: service({ logout: () => new Promise((resolve) => (answer = resolve)) }) });
    const out = r.auth.signOut({ deleteDownloads: true });
    await vi.waitFor(() => expect(answer).toBeDefined());
    await r.auth.completeLogin(verified(9));
    answer({ status: 200 });
    // Downloads were to be deleted and were not.
    expect(await out).toBe(false);
    expect(r.native.names()).not.toContain('offline_wipe');
    expect(r.tokens.stored?.refresh).toBe('r-9');
  });

  it('from the expired screen: clears the tokens kept after "no-refresh-token"', async () => {
    const r = authRig({ tokens: stored(accessFor(7), null), script: service({ user: { status: 401 } }) });
    await r.auth.bootstrap();
    expect(r.auth.store.getState().status).toBe('expired');
    expect(r.tokens.stored).not.toBeNull();
    await r.auth.signOut();
    expect(r.tokens.stored).toBeNull();
    expect(r.auth.store.getState().status).toBe('signedOut');
  });
});

describe('expiry', () => {
  it('closes the store once and ignores a second end of session', async () => {
    const r = authRig({ tokens: stored(), script: service() });
    await r.auth.bootstrap();
    await settle();
    r.auth.markSignedOut();
    r.auth.markExpired();
    await settle();
    expect(r.native.names('offline_close')).toEqual(['offline_close_account']);
    expect(r.auth.store.getState().status).toBe('signedOut');
  });

  it('leaves closing to a sign-out already under way', async () => {
    const r = authRig({ tokens: stored(), script: service({ logout: { status: 401 } }) });
    await r.auth.bootstrap();
    await settle();
    const out = r.auth.signOut();
    r.auth.markExpired();
    await out;
    expect(r.native.names('offline_close')).toEqual(['offline_close_account']);
  });
});

describe('onboarding and the profile', () => {
  it('skip writes the flag; finish marks liked artists and takes the new profile', async () => {
    const r = authRig({ script: service() });
    await r.auth.completeLogin({ ...verified(7), has_liked_artists: false });
    r.auth.skipOnboarding();
    await settle();
    expect(r.native.states.get('onboarding')).toBe('true');
    expect(needsOnboarding(r.auth.store.getState())).toBe(false);

    const other = authRig({ script: service() });
    await other.auth.completeLogin({ ...verified(7), has_liked_artists: false });
    await other.auth.finishOnboarding();
    expect(other.auth.store.getState()).toMatchObject({ hasLikedArtists: true, user: profile });
  });

  it('refreshUser passes its failure to the caller and keeps the user', async () => {
    const r = authRig({ script: service({ user: { status: 500 } }) });
    await r.auth.completeLogin(verified(9));
    await expect(r.auth.refreshUser()).rejects.toMatchObject({ status: 500 });
    expect(r.auth.store.getState().user).toEqual({ id: 9, name: 'user 9' });
  });
});
