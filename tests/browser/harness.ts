import { readFileSync } from 'node:fs';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { fixturesRoot, startPageServer, webRoot, type PageServer } from './server';

const fakeBridge = readFileSync(new URL('./fake-bridge.js', import.meta.url), 'utf8');

export interface BridgeSeed {
  states?: Record<string, string>;
  tokens?: { access: string; refresh: string | null } | null;
  deviceId?: string | null;
  failing?: Record<string, string>;
  /** Commands that never answer. */
  hang?: string[];
  window?: string;
  /** Whether the window starts visible (true unless told). */
  visible?: boolean;
}

export interface Harness {
  server: PageServer;
  browser: Browser;
  /** A fresh page with the fake bridge; `theme` seeds local storage's last-theme before load. */
  open(options?: { seed?: BridgeSeed; lastTheme?: string; hash?: string; reducedMotion?: boolean; colorScheme?: 'dark' | 'light'; page?: string }): Promise<{ page: Page; context: BrowserContext; errors: string[] }>;
  close(): Promise<void>;
}

/** `fixtures` serves the components page (kit.html) in place of the product's pages. */
export async function startHarness(options: { fixtures?: boolean } = {}): Promise<Harness> {
  const server = await startPageServer(options.fixtures ? fixturesRoot : webRoot);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
  });
  const contexts: BrowserContext[] = [];
  return {
    server,
    browser,
    async open(options = {}) {
      const context = await browser.newContext({
        viewport: { width: 1280, height: 800 },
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
      const page = await context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      page.on('console', (m) => {
        if (m.type() === 'error') errors.push(m.text());
      });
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
