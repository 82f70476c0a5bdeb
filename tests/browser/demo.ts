// The demo service (tools/demo-service) for browser tests: started on free loopback ports with
// a fixed one-time code, and a forwarder that carries the page's requests there through its
// proxy. The page is built for the release profile, so its site origin is mapped to the demo's.
import { spawn, type ChildProcess } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type { ServiceReply, ServiceRequest } from './fake-service';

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
export const DEMO_OTP = '1234';

export interface Demo {
  control(method: string, path: string, body?: unknown): Promise<unknown>;
  /** Answers the fake bridge's HTTP client from the demo service. */
  handle(request: ServiceRequest): Promise<ServiceReply | { error: string }>;
  stop(): Promise<void>;
}

export async function startDemo(): Promise<Demo> {
  const { controlCall, demoFetch } = (await import(clientModule)) as DemoClient;
  const child: ChildProcess = spawn(process.execPath, [main, '--data-dir', dataDir, '--otp', DEMO_OTP], { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stderr!.resume();
  const info = await new Promise<{ proxy: string; control: string; ca: string }>((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`demo service exited with ${code}`)));
    createInterface({ input: child.stdout! }).on('line', (line) => {
      const m = /^demo-service ready (\{.*\})$/.exec(line);
      if (m) resolve(JSON.parse(m[1]!));
    });
  });
  const demo = { proxy: info.proxy, ca: readFileSync(info.ca) };
  return {
    control: (method, path, body) => controlCall(info.control, method, path, body),
    async handle(request) {
      const url = request.url.replace(/^https:\/\/www\.doderizirir\.com\//, 'https://www.doderizirir.test/');
      try {
        const reply = await demoFetch(demo, url, {
          method: request.method,
          headers: Object.fromEntries(request.headers),
          body: request.body ?? undefined,
        });
        const headers: Record<string, string> = {};
        for (const [name, value] of Object.entries(reply.headers)) if (value !== undefined) headers[name] = String(value);
        return { status: reply.status, headers, body: reply.body.toString('utf8') };
      } catch (err) {
        return { error: String(err) };
      }
    },
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', () => resolve());
        child.kill('SIGTERM');
      }),
  };
}
