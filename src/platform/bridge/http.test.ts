// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { fetch } from './http';

type Msg = { cmd: string; args: Record<string, unknown> };

/** A shell whose `fetch_send` answers `head` and whose body comes in the given base64 chunks. */
function installShell(options: { head?: unknown; chunks?: string[]; sendHangs?: boolean; fail?: Record<string, string> } = {}) {
  const posted: Msg[] = [];
  const chunks = [...(options.chunks ?? [])];
  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          const msg = JSON.parse(text) as Msg;
          posted.push(msg);
          const failure = options.fail?.[msg.cmd];
          if (failure !== undefined) return JSON.stringify({ err: failure });
          switch (msg.cmd) {
            case 'plugin:http|fetch':
              return JSON.stringify({ ok: 7 });
            case 'plugin:http|fetch_send':
              if (options.sendHangs) return new Promise(() => undefined);
              return JSON.stringify({ ok: options.head ?? { status: 200, headers: [] } });
            case 'plugin:http|fetch_read_body': {
              const data = chunks.shift() ?? '';
              return JSON.stringify({ ok: { data, done: chunks.length === 0 } });
            }
            default:
              return JSON.stringify({ ok: null });
          }
        },
      },
    },
  };
  return posted;
}

const b64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes));

afterEach(() => {
  delete window.webkit;
});

describe('the HTTP client for pages', () => {
  it('sends the request as the shell reads it and joins a body split inside a character', async () => {
    const posted = installShell({
      head: { status: 429, headers: [['Retry-After', '90'], ['set-cookie', 'a'], ['Set-Cookie', 'b']] },
      // "سلام" in UTF-8, cut between the two bytes of its second letter.
      chunks: [b64([0xd8, 0xb3, 0xd9]), b64([0x84, 0xd8, 0xa7, 0xd9, 0x85])],
    });
    const reply = await fetch('https://www.service.test/api/v1/login', { method: 'POST', headers: { Accept: 'application/json' }, body: '{"a":1}' });
    expect(posted[0]).toEqual({
      cmd: 'plugin:http|fetch',
      args: { method: 'POST', url: 'https://www.service.test/api/v1/login', headers: [['Accept', 'application/json']], body: { text: '{"a":1}' } },
    });
    expect([reply.status, reply.ok, reply.headers.get('retry-after'), reply.headers.get('SET-COOKIE')]).toEqual([429, false, '90', 'a, b']);
    expect(await reply.text()).toBe('سلام');
    expect(await reply.text()).toBe('سلام');
    expect(posted.filter((m) => m.cmd === 'plugin:http|fetch_read_body')).toHaveLength(2);
  });

  it('sends a form with its file as bytes', async () => {
    const posted = installShell();
    const form = new FormData();
    form.append('username', 'نیکا');
    form.append('image', new File([new Uint8Array([1, 2, 255])], 'playlist_image_1.png', { type: 'image/png' }));
    await fetch('https://www.service.test/api/v1/user/update', { method: 'POST', body: form });
    expect(posted[0]!.args.body).toEqual({
      form: [
        { name: 'username', value: 'نیکا' },
        { name: 'image', base64: b64([1, 2, 255]), filename: 'playlist_image_1.png', type: 'image/png' },
      ],
    });
  });

  it('cancels the shell’s request when the caller aborts, and rejects with the reason', async () => {
    const posted = installShell({ sendHangs: true });
    const controller = new AbortController();
    const pending = fetch('https://www.service.test/api/v1/user', { signal: controller.signal });
    await new Promise((r) => setTimeout(r, 0));
    controller.abort('time-out');
    await expect(pending).rejects.toBe('time-out');
    await new Promise((r) => setTimeout(r, 0));
    expect(posted.at(-1)).toEqual({ cmd: 'plugin:http|fetch_cancel', args: { rid: 7 } });
  });

  it('rejects with the shell’s text when the address is refused', async () => {
    installShell({ fail: { 'plugin:http|fetch': 'url not allowed on the configured scope: https://elsewhere.test/' } });
    await expect(fetch('https://elsewhere.test/')).rejects.toMatch(/^url not allowed/);
  });
});
