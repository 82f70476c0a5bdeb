import { readFileSync } from 'node:fs';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import type { ServiceReply, ServiceRequest } from './fake-service';
import { fixturesRoot, startPageServer, webRoot, type PageServer, type RouteHandler } from './server';

const fakeBridge = readFileSync(new URL('./fake-bridge.js', import.meta.url), 'utf8');

export interface BridgeSeed {
  states?: Record<string, string>;
  tokens?: { access: string; refresh: string | null } | null;
  deviceId?: string | null;
  failing?: Record<string, string>;
  /** What the offline store of the open account holds. */
  offline?: { playlists?: unknown[]; completed?: string[] };
  /** Commands that never answer. */
  hang?: string[];
  window?: string;
}

export interface OpenOptions {
  seed?: BridgeSeed;
  lastTheme?: string;
  hash?: string;
  reducedMotion?: boolean;
  colorScheme?: 'dark' | 'light';
  page?: string;
  /** Answers the page's requests through the fake bridge's HTTP client. */
  service?: { handle(request: ServiceRequest): Promise<ServiceReply | { error: string }> };
  viewport?: { width: number; height: number };
  /** Runs on the page before it loads (routes, listeners). */
  beforeLoad?: (page: Page) => Promise<void>;
}

export interface Harness {
  server: PageServer;
  browser: Browser;
  /** A fresh page with the fake bridge; `theme` seeds local storage's last-theme before load. */
  open(options?: OpenOptions): Promise<{ page: Page; context: BrowserContext; errors: string[] }>;
  close(): Promise<void>;
}

export interface HarnessOptions {
  /** Serves the components page (build/web-fixtures) in place of the product's pages. */
  fixtures?: boolean;
  /** Serves another built folder (build/web-player). */
  root?: string;
  /** Requests the test's own stand-in answers, on the pages' origin. */
  routes?: RouteHandler;
  /** Extra browser switches. */
  args?: string[];
}

export async function startHarness(options: HarnessOptions = {}): Promise<Harness> {
  const server = await startPageServer(options.root ?? (options.fixtures ? fixturesRoot : webRoot), options.routes);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: [...(process.getuid?.() === 0 ? ['--no-sandbox'] : []), ...(options.args ?? [])],
  });
  const contexts: BrowserContext[] = [];
  return {
    server,
    browser,
    async open(options = {}) {
      const context = await browser.newContext({
        viewport: options.viewport ?? { width: 1280, height: 800 },
        reducedMotion: options.reducedMotion ? 'reduce' : 'no-preference',
        colorScheme: options.colorScheme ?? 'dark',
      });
      contexts.push(context);
      await context.addInitScript(
        ({ seed, lastTheme }) => {
          (window as unknown as { __fakeBridgeSeed: unknown }).__fakeBridgeSeed = seed;
          // Seed once per context, so a reload sees what the page itself stored.
          if (lastTheme !== undefined && !window.sessionStorage.getItem('seeded')) {
            window.localStorage.setItem('last-theme', lastTheme);
            window.sessionStorage.setItem('seeded', '1');
          }
        },
        { seed: options.seed ?? {}, lastTheme: options.lastTheme },
      );
      await context.addInitScript(fakeBridge);
      const service = options.service;
      if (service) await context.exposeFunction('__fakeService', (request: ServiceRequest) => service.handle(request));
      const page = await context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      page.on('console', (m) => {
        if (m.type() === 'error') errors.push(m.text());
      });
      await options.beforeLoad?.(page);
      await page.goto(server.url + (options.page ?? 'index.html') + (options.hash ?? ''));
      return { page, context, errors };
    },
    async close() {
      for (const c of contexts) await c.close();
      await browser.close();
      await server.close();
    },
  };
}
