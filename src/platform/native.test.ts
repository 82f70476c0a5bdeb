// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { deviceHardware, mediaSession, stateFiles, tokenStore } from './native';

function installIpc(reply: (cmd: string, args: Record<string, unknown>) => unknown) {
  const posted: Array<[string, Record<string, unknown>]> = [];
  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          const { cmd, args } = JSON.parse(text) as { cmd: string; args: Record<string, unknown> };
          posted.push([cmd, args]);
          return JSON.stringify(reply(cmd, args));
        },
      },
    },
  };
  return posted;
}

afterEach(() => {
  delete window.webkit;
});

describe('native wrappers', () => {
  it('pass arguments under their names', async () => {
    const posted = installIpc(() => ({ ok: null }));
    await tokenStore.set({ access: 'a', refresh: 'r' });
    await stateFiles.save('settings', '{}');
    await stateFiles.load('layout');
    expect(posted).toEqual([
      ['tokens_set', { tokens: { access: 'a', refresh: 'r' } }],
      ['state_save', { name: 'settings', json: '{}' }],
      ['state_load', { name: 'layout' }],
    ]);
  });

  it('pass the native text on as the rejection', async () => {
    installIpc(() => ({ err: 'access denied (os error 5)' }));
    await expect(stateFiles.load('settings')).rejects.toBe('access denied (os error 5)');
  });

  it('read any hardware failure as unknown', async () => {
    installIpc(() => ({ err: 'no bios' }));
    await expect(deviceHardware()).resolves.toEqual({ brand: null, model: null });
    installIpc(() => ({ ok: { brand: 'Maker', model: 'M1' } }));
    await expect(deviceHardware()).resolves.toEqual({ brand: 'Maker', model: 'M1' });
  });

  it('swallow a failed media update', async () => {
    installIpc(() => ({ err: 'nope' }));
    expect(() => mediaSession.update({ title: '', artist: '', cover_url: null, duration_sec: 0, position_sec: 0, playing: false })).not.toThrow();
  });
});
