// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { deviceHardware, mediaSession, openMiniWindow, stateFiles, tokenStore, type MediaAction } from './native';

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

  it('open the mini window with every argument the shell requires', async () => {
    const posted = installIpc(() => ({ ok: null }));
    await openMiniWindow({ x: null, y: null, height: 120, expanded: false, pinned: true, light: false });
    expect(posted).toEqual([['open_mini_window', { x: null, y: null, height: 120, expanded: false, pinned: true, light: false }]]);
    // Checked by the type checker, never run.
    const refused = () => [
      // @ts-expect-error the shell refuses a call without height and layout
      openMiniWindow({}),
      // @ts-expect-error only the two layouts' heights exist
      openMiniWindow({ x: 0, y: 0, height: 300, expanded: false, pinned: true, light: false }),
    ];
    void refused;
  });
});

describe('media controls', () => {
  it.each<[string, unknown, boolean]>([
    ['play', 'play', true],
    ['toggle', 'toggle', true],
    ['a seek', { seek: 125.5 }, true],
    ['a seek that was not finite', { seek: null }, true],
    ['an unknown word', 'stop', false],
    ['a seek given as text', { seek: '5' }, false],
    ['a seek with other keys', { seek: 5, x: 1 }, false],
    ['nothing', null, false],
    ['a list', ['play'], false],
  ])('hand %s to the handler: %s', async (_name, payload, passed) => {
    installIpc(() => ({ ok: 1 }));
    const seen: MediaAction[] = [];
    const unlisten = await mediaSession.onControl((a) => seen.push(a));
    window.__shell_event!({ event: 'media-control', payload });
    unlisten();
    expect(seen).toEqual(passed ? [payload] : []);
  });
});
