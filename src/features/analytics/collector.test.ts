import { afterEach, describe, expect, it, vi } from 'vitest';
import { CLIENT_STATE, loadClientId, randomClientPart } from './client-id';
import { collectorSender, type CollectorFetch } from './collector';

const config = { collector: 'https://collect.example.com/mp/collect', measurementId: 'G-AB12CD34EF', apiSecret: 'Ab12-Cd34Ef56Gh78Ij90k' };

function sender(fetch: CollectorFetch, timeoutMs?: number) {
  return collectorSender({ config, fetch, clientId: async () => '12345.1700000000', appVersion: async () => '1.0.1', timeoutMs });
}

const reply = (status: number, text = '') => ({ status, text: async () => text });

afterEach(() => vi.useRealTimers());

describe('a batch to the collector', () => {
  it('posts the events with the client id and the user properties, the identifiers in the query', async () => {
    const seen: Array<{ url: string; init: Parameters<CollectorFetch>[1] }> = [];
    await sender(async (url, init) => {
      seen.push({ url, init });
      return reply(204);
    })([{ name: 'app_open', params: { session_id: 1, engagement_time_msec: 100 } }]);
    expect(seen).toHaveLength(1);
    expect(seen[0]!.url).toBe('https://collect.example.com/mp/collect?measurement_id=G-AB12CD34EF&api_secret=Ab12-Cd34Ef56Gh78Ij90k');
    expect(seen[0]!.init.method).toBe('POST');
    expect(seen[0]!.init.headers).toEqual({ 'content-type': 'application/json' });
    expect(JSON.parse(seen[0]!.init.body)).toEqual({
      client_id: '12345.1700000000',
      user_properties: { app_version: { value: '1.0.1' }, platform: { value: 'windows' } },
      events: [{ name: 'app_open', params: { session_id: 1, engagement_time_msec: 100 } }],
    });
  });

  it('encodes identifiers that would break the query', async () => {
    let url = '';
    await collectorSender({
      config: { ...config, apiSecret: 'a&b=c' },
      fetch: async (u) => ((url = u), reply(200)),
      clientId: async () => 'x',
      appVersion: async () => 'unknown',
    })([]);
    expect(url.endsWith('&api_secret=a%26b%3Dc')).toBe(true);
  });

  it.each([
    ['a 500', async () => reply(500)],
    ['a 302', async () => reply(302)],
    ['a transport failure', async () => Promise.reject(new Error('refused'))],
    ['a body that fails to arrive', async () => ({ status: 204, text: () => Promise.reject(new Error('reset')) })],
  ] as Array<[string, CollectorFetch]>)('fails on %s', async (_name, fetch) => {
    await expect(sender(fetch)([])).rejects.toThrow();
  });

  it('gives up and aborts after 8 s, even when the fetch ignores the abort', async () => {
    vi.useFakeTimers();
    let signal: AbortSignal | undefined;
    const result = sender((_url, init) => {
      signal = init.signal;
      return new Promise(() => undefined);
    })([]);
    const settled = vi.fn();
    result.then(settled, settled);
    await vi.advanceTimersByTimeAsync(7_999);
    expect(settled).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).rejects.toThrow(/timed out/);
    expect(signal?.aborted).toBe(true);
  });
});

describe('the client id', () => {
  function files(stored: string | null | Error, failSave = false) {
    const saves: Array<[string, string]> = [];
    return {
      saves,
      load: async (name: string) => {
        expect(name).toBe(CLIENT_STATE);
        if (stored instanceof Error) throw stored;
        return stored;
      },
      save: async (name: string, text: string) => {
        saves.push([name, text]);
        if (failSave) throw new Error('disk full');
        return null;
      },
    };
  }

  it('uses a stored id unchanged and writes nothing', async () => {
    const f = files('"odd" but kept');
    expect(await loadClientId(f, 1700000000)).toBe('"odd" but kept');
    expect(f.saves).toEqual([]);
  });

  it.each([
    ['none is stored', null],
    ['the store is empty', ''],
    ['the read fails', new Error('denied')],
  ])('makes, writes as bare text and uses a new one when %s', async (_name, stored) => {
    const f = files(stored);
    expect(await loadClientId(f, 1700000000, () => 42)).toBe('42.1700000000');
    expect(f.saves).toEqual([[CLIENT_STATE, '42.1700000000']]);
  });

  it('uses the new id when it cannot be written', async () => {
    expect(await loadClientId(files(null, true), 5, () => 7)).toBe('7.5');
  });

  it.each([
    [2_147_483_646, 2_147_483_646],
    [2_147_483_647, 0],
    [0xffffffff, 1],
  ])('maps the random word %i into 0 to 2,147,483,646 as %i', (word, part) => {
    vi.spyOn(crypto, 'getRandomValues').mockImplementationOnce((a) => {
      (a as Uint32Array)[0] = word;
      return a;
    });
    expect(randomClientPart()).toBe(part);
    vi.restoreAllMocks();
  });
});
