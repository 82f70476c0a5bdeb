// The demo service (tools/demo-service) started for a browser test on free loopback ports,
// with a forwarder that carries a page's requests to it through its proxy. Pages are built for
// the release profile, so its hosts are mapped to the demo's names under ".test".
import { spawn, type ChildProcess } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export interface ForwardedRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: string | null;
}

export type ForwardedReply = { status: number; headers: Record<string, string>; body: string } | { error: string };

/** The part of the demo service's test client used here (tools/demo-service/client.mjs). */
interface DemoClient {
  demoFetch(
    demo: { proxy: string; ca: Buffer },
    url: string,
    options: { method?: string; headers?: Record<string, string>; body?: string },
  ): Promise<{ status: number; headers: Record<string, string | string[] | undefined>; body: Buffer }>;
  controlCall(control: string, method: string, path: string, body?: unknown): Promise<unknown>;
}
// Loaded by address: the client is plain JavaScript with JSDoc types, outside this project's sources.
const clientModule = new URL('../../tools/demo-service/client.mjs', import.meta.url).href;
const main = fileURLToPath(new URL('../../tools/demo-service/main.mjs', import.meta.url));
const dataDir = fileURLToPath(new URL('../../build/demo', import.meta.url));
const OTP = '4321';

const releaseHosts = /^https:\/\/(www\.doderizirir|static\.doderizirir|collect\.dzmetrics)\.com\//;

export interface DemoService {
  control<T = unknown>(method: string, path: string, body?: unknown): Promise<T>;
  forward(request: ForwardedRequest): Promise<ForwardedReply>;
  /** Signs the demo account in; its tokens as the token commands keep them. */
  signIn(phone?: string): Promise<{ access: string; refresh: string | null }>;
  stop(): Promise<void>;
}

export async function startDemoService(): Promise<DemoService> {
  const { controlCall, demoFetch } = (await import(clientModule)) as DemoClient;
  const child: ChildProcess = spawn(process.execPath, [main, '--data-dir', dataDir, '--otp', OTP], { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stderr!.resume();
  const info = await new Promise<{ proxy: string; control: string; ca: string }>((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`demo service exited with ${code}`)));
    createInterface({ input: child.stdout! }).on('line', (line) => {
      const m = /^demo-service ready (\{.*\})$/.exec(line);
      if (m) resolve(JSON.parse(m[1]!));
    });
  });
  const demo = { proxy: info.proxy, ca: readFileSync(info.ca) };
  const call = async (method: string, url: string, headers: Record<string, string>, body?: string) => {
    const reply = await demoFetch(demo, url.replace(releaseHosts, 'https://$1.test/'), { method, headers, body });
    const out: Record<string, string> = {};
    for (const [name, value] of Object.entries(reply.headers)) if (value !== undefined) out[name] = String(value);
    return { status: reply.status, headers: out, body: reply.body.toString('utf8') };
  };
  return {
    control: (method, path, body) => controlCall(info.control, method, path, body) as Promise<never>,
    async forward(request) {
      try {
        return await call(request.method, request.url, request.headers, request.body ?? undefined);
      } catch (err) {
        return { error: String(err) };
      }
    },
    async signIn(phone = '09120000001') {
      const json = { 'content-type': 'application/json' };
      await call('POST', 'https://www.doderizirir.test/api/v1/login', json, JSON.stringify({ phone_number: phone }));
      const reply = await call('POST', 'https://www.doderizirir.test/api/v1/verify-otp', json, JSON.stringify({ phone_number: phone, otp: OTP }));
      const body = JSON.parse(reply.body) as { token: string; refresh_token?: string };
      return { access: body.token, refresh: body.refresh_token ?? null };
    },
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', () => resolve());
        child.kill('SIGTERM');
      }),
  };
}
