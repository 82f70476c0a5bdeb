// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BRIDGE_UNAVAILABLE, emitTo, invoke, listen } from './core';

type Reply = (msg: { cmd: string; args: Record<string, unknown> }) => unknown;

function installIpc(reply: Reply) {
  const posted: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          const msg = JSON.parse(text) as { cmd: string; args: Record<string, unknown> };
          posted.push(msg);
          return reply(msg);
        },
      },
    },
  };
  return posted;
}

afterEach(() => {
  delete window.webkit;
});

describe('invoke', () => {
  it('posts the command with its arguments and resolves with ok', async () => {
    const posted = installIpc(() => JSON.stringify({ ok: { access: 'a', refresh: null } }));
    await expect(invoke('tokens_get')).resolves.toEqual({ access: 'a', refresh: null });
    expect(posted).toEqual([{ cmd: 'tokens_get', args: {} }]);
  });

  it.each([
    ['the command’s own text', JSON.stringify({ err: 'offline-unavailable' }), 'offline-unavailable'],
    ['a refusal', JSON.stringify({ err: 'Command nope not found' }), 'Command nope not found'],
    ['a reply that is not JSON', 'garbage', expect.stringContaining('malformed reply')],
    ['a reply with neither key', '{}', 'malformed reply from the shell'],
  ])('rejects with %s', async (_name, reply, error) => {
    installIpc(() => reply);
    await expect(invoke('x')).rejects.toEqual(error);
  });

  it('accepts an already parsed reply and null results', async () => {
    installIpc(() => ({ ok: null }));
    await expect(invoke('tokens_clear')).resolves.toBeNull();
  });

  it('rejects outside the shell', async () => {
    await expect(invoke('device_id')).rejects.toBe(BRIDGE_UNAVAILABLE);
  });
});

describe('events', () => {
  it('delivers an event that arrives before the listen reply, and stops after unlisten', async () => {
    let release!: () => void;
    const posted = installIpc((msg) => {
      if (msg.cmd === 'plugin:event|listen') {
        // The shell delivers the first event before answering the listen call.
        window.__shell_event!({ event: 'tray://action', payload: 'play' });
        return new Promise((resolve) => (release = () => resolve(JSON.stringify({ ok: 7 }))));
      }
      return JSON.stringify({ ok: null });
    });
    const seen: unknown[] = [];
    const pending = listen<string>('tray://action', (p) => seen.push(p));
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    release();
    const unlisten = await pending;
    window.__shell_event!({ event: 'tray://action', payload: 'next' });
    window.__shell_event!({ event: 'other', payload: 'x' });
    unlisten();
    unlisten();
    window.__shell_event!({ event: 'tray://action', payload: 'late' });
    expect(seen).toEqual(['play', 'next']);
    expect(posted[0]).toEqual({ cmd: 'plugin:event|listen', args: { event: 'tray://action', target: { kind: 'Any' } } });
    expect(posted.filter((m) => m.cmd === 'plugin:event|unlisten')).toEqual([
      { cmd: 'plugin:event|unlisten', args: { event: 'tray://action', id: 7 } },
    ]);
  });

  it('names the window label as the target when given', async () => {
    const posted = installIpc(() => JSON.stringify({ ok: 1 }));
    await listen('mini:state', () => undefined, { target: 'mini' });
    expect(posted[0]!.args.target).toEqual({ kind: 'AnyLabel', label: 'mini' });
  });

  it('registers nothing when the shell refuses to listen', async () => {
    installIpc(() => JSON.stringify({ err: 'Command plugin:event|listen not allowed by ACL' }));
    const handler = vi.fn();
    await expect(listen('x', handler)).rejects.toMatch(/not allowed/);
    window.__shell_event!({ event: 'x', payload: 1 });
    expect(handler).not.toHaveBeenCalled();
  });

  it('keeps delivering to the others when one listener throws', async () => {
    installIpc(() => JSON.stringify({ ok: 1 }));
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const good = vi.fn();
    await listen('e', () => {
      throw new Error('boom');
    });
    await listen('e', good);
    window.__shell_event!({ event: 'e', payload: 2 });
    expect(good).toHaveBeenCalledWith(2, 'e');
    error.mockRestore();
  });

  it('sends emit_to with the target label', async () => {
    const posted = installIpc(() => JSON.stringify({ ok: null }));
    await emitTo('mini', 'mini:state', { playing: true });
    expect(posted[0]).toEqual({ cmd: 'plugin:event|emit_to', args: { target: 'mini', event: 'mini:state', payload: { playing: true } } });
  });
});
