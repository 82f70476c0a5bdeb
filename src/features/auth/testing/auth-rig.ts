// An auth store over the scripted fetch, tokens in memory and a fake of the native commands it
// reaches (state files, the legacy device id, the offline store), with the API client's
// handlers wired as the app shell wires them.
import { createEndpoints, type Endpoints } from '../../../api';
import type { Tokens } from '../../../platform/native';
import { accessFor, rig, type Script } from '../../../api/testing/scripted-fetch';
import { createAccountStore } from '../../downloads/account-store';
import { createAuth, type Auth } from '../auth-store';
import type { DeviceFacts } from '../device-record';

export const facts: DeviceFacts = {
  osVersion: '10.0.22631',
  brand: 'Lenovo',
  model: 'ThinkPad X1',
  locale: 'fa-IR',
  timezone: 'Asia/Tehran',
};

/** What the page's native commands would answer, recording every call. */
export class FakeNative {
  states = new Map<string, string>();
  legacyId: string | null = null;
  calls: Array<[string, Record<string, unknown> | undefined]> = [];
  /** Commands that fail with the given text. */
  failing = new Map<string, string>();
  /** Commands held until the test releases them. */
  private held = new Map<string, Array<() => void>>();
  private holding = new Set<string>();

  hold(cmd: string): void {
    this.holding.add(cmd);
  }

  /** Lets the held calls of `cmd` go on, and later ones through at once. */
  release(cmd: string): void {
    this.holding.delete(cmd);
    for (const go of this.held.get(cmd) ?? []) go();
    this.held.delete(cmd);
  }

  invoke = async (cmd: string, args?: Record<string, unknown>): Promise<unknown> => {
    this.calls.push([cmd, args]);
    if (this.holding.has(cmd)) await new Promise<void>((go) => this.held.set(cmd, [...(this.held.get(cmd) ?? []), go]));
    const failure = this.failing.get(cmd);
    if (failure !== undefined) throw failure;
    return null;
  };

  /** The names of the commands called, in order, optionally only those starting with `prefix`. */
  names(prefix = ''): string[] {
    return this.calls.map(([cmd]) => cmd).filter((c) => c.startsWith(prefix));
  }

  async call<T>(cmd: string, body: () => T, args?: Record<string, unknown>): Promise<T> {
    await this.invoke(cmd, args);
    return body();
  }

  /** How often the state file `name` was read. */
  loads(name: string): number {
    return this.calls.filter(([cmd, args]) => cmd === 'state_load' && args?.name === name).length;
  }
}

export interface AuthRig {
  auth: Auth;
  api: Endpoints;
  net: ReturnType<typeof rig>['net'];
  tokens: ReturnType<typeof rig>['tokens'];
  native: FakeNative;
}

export function authRig(options: { tokens?: Tokens | null; script?: Script; native?: FakeNative; facts?: Partial<DeviceFacts> } = {}): AuthRig {
  const passThrough = { run: <T>(task: () => Promise<T>) => task() };
  const { client, net, tokens } = rig({
    tokens: options.tokens === undefined ? null : options.tokens,
    script: options.script,
    client: { gate: passThrough },
  });
  const native = options.native ?? new FakeNative();
  const api = createEndpoints(client);
  const auth = createAuth({
    account: api.account,
    tokens,
    states: {
      load: (name) => native.call('state_load', () => native.states.get(name) ?? null, { name }),
      save: (name, json) => native.call('state_save', () => native.states.set(name, json), { name, json }),
    },
    device: {
      legacyId: () => native.call('device_id', () => native.legacyId),
      forgetLegacyId: () =>
        native.call('device_id_forget', () => {
          native.legacyId = null;
        }),
      facts: async () => ({ ...facts, ...options.facts }),
    },
    accountData: createAccountStore({ invoke: native.invoke, online: () => true }),
  });
  client.setHandlers({ signedOut: (reason) => (reason === 'no-refresh-token' ? auth.markExpired() : auth.markSignedOut()) });
  return { auth, api, net, tokens, native };
}

export { accessFor };

/** Lets pending work run: the fakes answer at once, the digest takes a few turns of the loop. */
export const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise<void>((resolve) => setTimeout(resolve, 0));
};
