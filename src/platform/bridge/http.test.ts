import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from './core';
import { fetch } from './http';

vi.mock('./core', () => ({ invoke: vi.fn() }));

type Args = Record<string, unknown>;
const b64 = (text: string) => Buffer.from(text).toString('base64');

interface Head {
  status: number;
  statusText?: string;
  headers?: Array<[string, string]>;
  url?: string;
  redirected?: boolean;
  body?: { data: string; done: boolean };
  bodyUrl?: string;
}

// A fake shell: answers each command from the script, records every call.
function shell(script: {
  fetch?: () => Promise<unknown>;
  head?: Head;
  send?: () => Promise<unknown>;
  pieces?: Array<{ data: string; done: boolean } | Error>;
}) {
  const calls: Array<[string, Args]> = [];
  const pieces = [...(script.pieces ?? [])];
  vi.mocked(invoke).mockImplementation(async (cmd: string, args: Args = {}) => {
    calls.push([cmd, args]);
    switch (cmd) {
      case 'plugin:http|fetch':
        return script.fetch ? script.fetch() : 7;
      case 'plugin:http|fetch_send':
        if (script.send) return script.send();
        return { statusText: '', headers: [], url: 'https://api.test/x', redirected: false, ...script.head };
      case 'plugin:http|fetch_read_body': {
        const next = pieces.shift();
        if (next instanceof Error) throw next.message;
        return next ?? { data: '', done: true };
      }
      default:
        return null;
    }
  });
  return calls;
}

const named = (calls: Array<[string, Args]>, cmd: string) => calls.filter(([c]) => c === cmd).map(([, a]) => a);
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => vi.mocked(invoke).mockReset());
afterEach(() => vi.unstubAllGlobals());

describe('fetch through the shell', () => {
  it('sends the request and answers a Response with the head and the body that came with it', async () => {
    const calls = shell({
      head: {
        status: 201,
        statusText: 'Created',
        headers: [
          ['content-type', 'application/json'],
          ['x-total', '2'],
        ],
        url: 'https://api.test/v1/final',
        redirected: true,
        body: { data: b64('{"ok":true}'), done: true },
      },
    });
    const response = await fetch('https://api.test/v1/items?page=2', {
      method: 'POST',
      headers: { Accept: 'application/json', 'Content-Type': 'application/json' },
      body: '{"a":1}',
    });
    expect(named(calls, 'plugin:http|fetch')).toEqual([
      {
        method: 'POST',
        url: 'https://api.test/v1/items?page=2',
        headers: [
          ['accept', 'application/json'],
          ['content-type', 'application/json'],
        ],
        body: { text: '{"a":1}' },
      },
    ]);
    expect(named(calls, 'plugin:http|fetch_send')).toEqual([{ rid: 7 }]);
    expect([response.status, response.ok, response.statusText]).toEqual([201, true, 'Created']);
    expect(response.headers.get('X-Total')).toBe('2');
    expect([response.url, response.redirected]).toEqual(['https://api.test/v1/final', true]);
    await expect(response.json()).resolves.toEqual({ ok: true });
    expect(named(calls, 'plugin:http|fetch_read_body')).toEqual([]);
  });

  const file = new File([new Uint8Array([1, 2, 3])], 'cover.png', { type: 'image/png' });
  const form = new FormData();
  form.append('title', 'سلام');
  form.append('cover', file);
  it.each([
    ['text', 'hi', { text: 'hi' }],
    ['search params', new URLSearchParams({ a: '1', b: 'x y' }), { text: 'a=1&b=x+y' }],
    ['bytes', new Uint8Array([0, 255]), { base64: 'AP8=' }],
    ['a buffer', new Uint8Array([0, 255]).buffer, { base64: 'AP8=' }],
    ['a blob', new Blob(['ab'], { type: 'image/jpeg' }), { base64: 'YWI=' }],
    [
      'a form, whose type only the shell can write',
      form,
      { form: [{ name: 'title', value: 'سلام' }, { name: 'cover', base64: 'AQID', filename: 'cover.png', type: 'image/png' }] },
    ],
  ])('sends %s as the native body, keeping the page’s type', async (_name, body, sent) => {
    const calls = shell({ head: { status: 200, body: { data: '', done: true } } });
    await fetch('https://api.test/up', { method: 'POST', headers: { 'content-type': 'text/x-page' }, body });
    const args = named(calls, 'plugin:http|fetch')[0]!;
    expect(args.body).toEqual(sent);
    const type = new Map(args.headers as Array<[string, string]>).get('content-type');
    expect(type).toBe(body instanceof FormData ? undefined : 'text/x-page');
  });

  it.each([
    ['text', 'hi', 'text/plain;charset=UTF-8'],
    ['search params', new URLSearchParams({ a: '1' }), 'application/x-www-form-urlencoded;charset=UTF-8'],
    ['a blob', new Blob(['ab'], { type: 'image/jpeg' }), 'image/jpeg'],
    ['bytes', new Uint8Array([1]), undefined],
  ])('types %s as a browser would when the page gives no type', async (_name, body, type) => {
    const calls = shell({ head: { status: 200, body: { data: '', done: true } } });
    await fetch('https://api.test/up', { method: 'POST', body });
    const headers = named(calls, 'plugin:http|fetch')[0]!.headers as Array<[string, string]>;
    expect(new Map(headers).get('content-type')).toBe(type);
  });

  it('reads a body that is still arriving piece by piece', async () => {
    const calls = shell({
      head: { status: 200 },
      pieces: [
        { data: b64('[1,'), done: false },
        { data: b64('2]'), done: true },
      ],
    });
    const response = await fetch('https://api.test/list');
    await expect(response.json()).resolves.toEqual([1, 2]);
    expect(named(calls, 'plugin:http|fetch_read_body')).toEqual([{ rid: 7 }, { rid: 7 }]);
  });

  it("reads the body from the shell's body address when it serves one", async () => {
    const engineFetch = vi.fn(async () => new Response('streamed bytes'));
    vi.stubGlobal('fetch', engineFetch);
    const calls = shell({ head: { status: 200, bodyUrl: 'ipc://localhost/http-body/7' } });
    const response = await fetch('https://api.test/big');
    await expect(response.text()).resolves.toBe('streamed bytes');
    expect(engineFetch).toHaveBeenCalledWith('ipc://localhost/http-body/7', expect.anything());
    expect(named(calls, 'plugin:http|fetch_read_body')).toEqual([]);
  });

  it.each([
    ['a refused address', { fetch: () => Promise.reject('url not allowed on the configured scope: https://evil.test/') }],
    ['a failed transfer', { send: () => Promise.reject('could not connect to api.test') }],
  ])('rejects with a TypeError carrying the shell’s text for %s', async (_name, script) => {
    shell(script);
    const failure = await fetch('https://api.test/x').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(TypeError);
    expect(String((failure as TypeError).message)).toMatch(/^(url not allowed|could not connect)/);
  });

  it('fails the body with a TypeError when the transfer breaks while it is read', async () => {
    shell({ head: { status: 200 }, pieces: [{ data: b64('par'), done: false }, new Error('no data from api.test for 30000 ms')] });
    const response = await fetch('https://api.test/slow');
    await expect(response.text()).rejects.toThrow(new TypeError('no data from api.test for 30000 ms'));
  });

  it('cancels the request when aborted before the head, and sends nothing when aborted already', async () => {
    const calls = shell({ send: () => new Promise(() => undefined) });
    const abort = new AbortController();
    const pending = fetch('https://api.test/x', { signal: abort.signal });
    await flush();
    abort.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(named(calls, 'plugin:http|fetch_cancel')).toEqual([{ rid: 7 }]);

    const none = shell({});
    await expect(fetch('https://api.test/x', { signal: abort.signal })).rejects.toMatchObject({ name: 'AbortError' });
    expect(none).toEqual([]);
  });

  it('cancels the body when aborted while it is read or when the page cancels it', async () => {
    const calls = shell({ head: { status: 200 }, pieces: [{ data: b64('a'), done: false }] });
    const abort = new AbortController();
    const response = await fetch('https://api.test/endless', { signal: abort.signal });
    const reader = response.body!.getReader();
    await reader.read();
    abort.abort();
    await expect(reader.read()).rejects.toMatchObject({ name: 'AbortError' });
    expect(named(calls, 'plugin:http|fetch_cancel_body')).toEqual([{ rid: 7 }]);

    const again = shell({ head: { status: 200 }, pieces: [{ data: b64('a'), done: false }] });
    const second = await fetch('https://api.test/endless');
    await second.body!.cancel();
    expect(named(again, 'plugin:http|fetch_cancel_body')).toEqual([{ rid: 7 }]);
  });

  it.each([
    ['a 204', 'GET', 204],
    ['a HEAD request', 'HEAD', 200],
  ])('gives %s no body and frees the native one', async (_name, method, status) => {
    const calls = shell({ head: { status } });
    const response = await fetch('https://api.test/x', { method });
    expect(response.body).toBeNull();
    expect(named(calls, 'plugin:http|fetch_cancel_body')).toEqual([{ rid: 7 }]);
  });
});
