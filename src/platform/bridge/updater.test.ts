// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { check, type DownloadEvent } from './updater';

type Message = { cmd: string; args: Record<string, unknown> };

// A fake shell: `answer` replies to each command; `events` are delivered, in order, just
// before the named command answers (as the shell does).
function fakeShell(answer: (msg: Message) => unknown, events: Record<string, Array<{ channel: unknown } & DownloadEvent>> = {}) {
  const posted: Message[] = [];
  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          const msg = JSON.parse(text) as Message;
          posted.push(msg);
          for (const payload of events[msg.cmd] ?? []) {
            const channel = payload.channel === 'mine' ? msg.args.channel : payload.channel;
            window.__shell_event!({ event: 'updater://download', payload: { ...payload, channel } });
          }
          if (msg.cmd === 'plugin:event|listen') return { ok: 41 };
          if (msg.cmd === 'plugin:event|unlisten') return { ok: null };
          return answer(msg);
        },
      },
    },
  };
  return posted;
}

const offer = {
  rid: 3,
  currentVersion: '1.0.1',
  version: '1.0.2',
  date: '2026-03-01T00:00:00Z',
  body: 'New player',
  rawJson: { version: '1.0.2' },
};

afterEach(() => {
  delete window.webkit;
});

describe('check', () => {
  it('answers null when nothing newer is offered', async () => {
    const posted = fakeShell(() => ({ ok: null }));
    await expect(check()).resolves.toBeNull();
    expect(posted).toEqual([{ cmd: 'plugin:updater|check', args: {} }]);
  });

  it('answers the offer with its fields, and rejects with the shell’s text', async () => {
    fakeShell(() => ({ ok: offer }));
    const update = await check();
    expect(update).toMatchObject({ rid: 3, version: '1.0.2', currentVersion: '1.0.1', date: offer.date, body: 'New player' });
    expect(update?.rawJson).toEqual({ version: '1.0.2' });

    fakeShell(() => ({ err: 'the update check failed: timed out' }));
    await expect(check()).rejects.toBe('the update check failed: timed out');
  });
});

describe('an offered update', () => {
  it.each([
    ['download', 'plugin:updater|download'],
    ['downloadAndInstall', 'plugin:updater|download_and_install'],
  ] as const)('%s reports only its own progress, in order, then stops listening', async (method, cmd) => {
    const started = { event: 'Started', data: { contentLength: 10 } } as const;
    const progress = { event: 'Progress', data: { chunkLength: 10 } } as const;
    const posted = fakeShell((msg) => (msg.cmd === 'plugin:updater|check' ? { ok: offer } : { ok: null }), {
      [cmd]: [
        { channel: 'mine', ...started },
        { channel: -1, event: 'Progress', data: { chunkLength: 99 } },
        { channel: 'mine', ...progress },
        { channel: 'mine', event: 'Finished' },
      ],
    });
    const update = (await check())!;
    const seen: DownloadEvent[] = [];
    await update[method]((e) => seen.push(e));
    expect(seen).toEqual([started, progress, { event: 'Finished' }]);
    const call = posted.find((m) => m.cmd === cmd)!;
    expect(call.args).toEqual({ rid: 3, channel: expect.any(Number) });
    expect(posted.at(-1)).toEqual({ cmd: 'plugin:event|unlisten', args: { event: 'updater://download', id: 41 } });
  });

  it('stops listening when the download fails, and asks for no events without a handler', async () => {
    const posted = fakeShell((msg) => {
      if (msg.cmd === 'plugin:updater|check') return { ok: offer };
      return { err: 'the update could not be downloaded: the package’s signature is refused' };
    });
    const update = (await check())!;
    await expect(update.download(() => undefined)).rejects.toMatch(/signature is refused/);
    expect(posted.at(-1)?.cmd).toBe('plugin:event|unlisten');

    await expect(update.download()).rejects.toMatch(/signature/);
    expect(posted.at(-1)).toEqual({ cmd: 'plugin:updater|download', args: { rid: 3, channel: null } });
  });

  it('installs by its handle and releases it once', async () => {
    const posted = fakeShell((msg) => (msg.cmd === 'plugin:updater|check' ? { ok: offer } : { ok: null }));
    const update = (await check())!;
    await update.install();
    await update.close();
    await update.close();
    expect(posted.slice(1)).toEqual([
      { cmd: 'plugin:updater|install', args: { rid: 3 } },
      { cmd: 'plugin:resources|close', args: { rid: 3 } },
    ]);
  });
});
