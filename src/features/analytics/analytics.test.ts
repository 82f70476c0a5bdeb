import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const net = vi.hoisted(() => ({ urls: [] as string[], bodies: [] as unknown[] }));
const native = vi.hoisted(() => ({ states: {} as Record<string, string>, versionCalls: 0 }));

vi.mock('../../platform/bridge/http', () => ({
  fetch: async (url: string, init: { body: string }) => {
    net.urls.push(url);
    net.bodies.push(JSON.parse(init.body));
    return { status: 204, ok: true, headers: { get: () => null }, text: async () => '', json: async () => null };
  },
}));
vi.mock('../../platform/bridge/plugins', () => ({
  appVersion: async () => {
    native.versionCalls += 1;
    throw 'Command plugin:app|version not found';
  },
}));
vi.mock('../../platform/native', () => ({
  stateFiles: {
    load: async (name: string) => native.states[name] ?? null,
    save: async (name: string, json: string) => {
      native.states[name] = json;
      return null;
    },
  },
}));

const { flushEvents, trackEvent } = await import('./analytics');
const { useSettings } = await import('../../store/settings.store');
const { frontEndProfile } = await import('../../../tools/build/build-profile');

beforeEach(() => {
  net.urls.length = 0;
  net.bodies.length = 0;
});
afterEach(() => useSettings.setState({ analytics: true }));

describe('the page’s event queue', () => {
  it('reports to the profile’s collector as the stored installation, asking the version once', async () => {
    const profile = frontEndProfile().analytics!;
    trackEvent('app_open');
    await flushEvents();
    trackEvent('login', { method: 'otp' });
    await flushEvents();
    expect(net.urls).toEqual([
      `${profile.collector}?measurement_id=${profile.measurementId}&api_secret=${profile.apiSecret}`,
      `${profile.collector}?measurement_id=${profile.measurementId}&api_secret=${profile.apiSecret}`,
    ]);
    const [first, second] = net.bodies as Array<{ client_id: string; user_properties: unknown }>;
    expect(first!.client_id).toMatch(/^\d+\.\d+$/);
    expect(native.states['analytics-client']).toBe(first!.client_id);
    expect(second!.client_id).toBe(first!.client_id);
    expect(first!.user_properties).toEqual({ app_version: { value: 'unknown' }, platform: { value: 'windows' } });
    expect(native.versionCalls).toBe(1);
  });

  it('sends nothing while the setting is exactly false', async () => {
    useSettings.setState({ analytics: false });
    trackEvent('app_open');
    await flushEvents();
    useSettings.setState({ analytics: 'no' as unknown as boolean });
    trackEvent('app_open');
    await flushEvents();
    expect(net.bodies).toHaveLength(1);
  });
});
