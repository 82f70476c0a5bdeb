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

  const stream = {
    analytics_host: 'https://collect.example.com',
    analytics_measurement_id: 'G-AB12CD34EF',
    analytics_api_secret: 'Ab12-Cd34Ef56Gh78Ij90k',
  };

  it('gives the collector’s address and the stream’s identifiers, or none when the profile names no stream', () => {
    const file = configWith({ release: { site_origin: 'https://www.example.com', ...stream }, bare: { site_origin: 'https://www.example.com', analytics_host: 'https://c.example.com', analytics_api_secret: '' } });
    expect(frontEndProfile('release', file).analytics).toEqual({
      collector: 'https://collect.example.com/mp/collect',
      measurementId: 'G-AB12CD34EF',
      apiSecret: 'Ab12-Cd34Ef56Gh78Ij90k',
    });
    expect(frontEndProfile('bare', file).analytics).toBeNull();
  });

  it.each([
    ['a measurement id of the wrong form', { analytics_measurement_id: 'G-ab12cd34ef' }],
    ['a secret without its id', { analytics_measurement_id: '' }],
    ['a secret of the wrong length', { analytics_api_secret: 'short' }],
    ['a collector over plain http', { analytics_host: 'http://collect.example.com' }],
    ['no collector', { analytics_host: undefined }],
  ])('fails the build for %s', (_name, change) => {
    const file = configWith({ release: { site_origin: 'https://www.example.com', ...stream, ...change } });
    expect(() => frontEndProfile('release', file)).toThrow(/of build profile "release" must be/);
  });

  it('never writes the secret into the build’s error', () => {
    const file = configWith({ release: { site_origin: 'https://www.example.com', ...stream, analytics_api_secret: 'not-the-right-form!' } });
    expect(() => frontEndProfile('release', file)).toThrow(/a value of 19 characters/);
    expect(() => frontEndProfile('release', file)).not.toThrow(/not-the-right-form/);
  });

  it('reaches the pages through the bundler’s constants', async () => {
    const { default: config } = await import('../../vite.config.ts');
    expect(config.define).toEqual(frontEndDefines());
    expect(JSON.parse(frontEndDefines('release').__SITE_ORIGIN__!)).toMatch(/^https:\/\/[^/]+$/);
    expect(JSON.parse(frontEndDefines('release').__ANALYTICS__!)).toMatchObject({ collector: expect.stringMatching(/^https:\/\/[^/]+\/mp\/collect$/) });
  });
});
