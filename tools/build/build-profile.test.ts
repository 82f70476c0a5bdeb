import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it, vi } from 'vitest';
import { frontEndDefines, frontEndProfile } from './build-profile';

const dir = mkdtempSync(join(tmpdir(), 'build-profile-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

function configWith(profiles: Record<string, unknown>): string {
  const file = join(dir, `build-${Math.random().toString(36).slice(2)}.json`);
  writeFileSync(file, JSON.stringify({ profiles }));
  return file;
}

describe('the front end’s build profile', () => {
  const file = configWith({
    release: { site_origin: 'https://www.example.com' },
    demo: { site_origin: 'https://www.example.test' },
  });

  it('is "release" unless APP_PROFILE names another', () => {
    vi.stubEnv('APP_PROFILE', '');
    expect(frontEndProfile(undefined, file).siteOrigin).toBe('https://www.example.com');
    vi.stubEnv('APP_PROFILE', 'demo');
    expect(frontEndProfile(undefined, file).siteOrigin).toBe('https://www.example.test');
    vi.unstubAllEnvs();
  });

  it.each([
    ['a profile that does not exist', { release: { site_origin: 'https://a.example' } }, 'staging'],
    ['plain http', { release: { site_origin: 'http://www.example.com' } }, 'release'],
    ['a path after the origin', { release: { site_origin: 'https://www.example.com/' } }, 'release'],
    ['no origin', { release: {} }, 'release'],
  ])('fails the build for %s', (_name, profiles, profile) => {
    expect(() => frontEndProfile(profile, configWith(profiles))).toThrow(/build profile/);
  });

  it('reaches the pages through the bundler’s constants', async () => {
    const { default: config } = await import('../../vite.config.ts');
    expect(config.define).toEqual(frontEndDefines());
    expect(JSON.parse(frontEndDefines('release').__SITE_ORIGIN__!)).toMatch(/^https:\/\/[^/]+$/);
  });
});
