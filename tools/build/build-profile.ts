// The build profile the front end is made for: native/config/build.json, the file the native
// build reads too, with the profile named by APP_PROFILE ("release" when unset).
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const buildConfigFile = fileURLToPath(new URL('../../native/config/build.json', import.meta.url));

/** What the pages take from the profile. */
export interface FrontEndProfile {
  /** The service's https origin; the API lives under its "/api/v1". */
  siteOrigin: string;
}

/**
 * Reads one profile of the build configuration. Throws (failing the build) when the profile is
 * missing or its site origin is not a bare https origin: a page built against a wrong address
 * would send every request, with the user's token, somewhere else.
 */
export function frontEndProfile(profile: string = process.env.APP_PROFILE || 'release', file: string = buildConfigFile): FrontEndProfile {
  const config = JSON.parse(readFileSync(file, 'utf8')) as { profiles?: Record<string, { site_origin?: unknown }> };
  const entry = config.profiles?.[profile];
  if (!entry) throw new Error(`build profile "${profile}" is not in ${file}`);
  const origin = entry.site_origin;
  if (typeof origin !== 'string' || !isHttpsOrigin(origin)) {
    throw new Error(`site_origin of build profile "${profile}" must be an https origin, not ${JSON.stringify(origin)}`);
  }
  return { siteOrigin: origin };
}

function isHttpsOrigin(text: string): boolean {
  try {
    const url = new URL(text);
    return url.protocol === 'https:' && url.origin === text;
  } catch {
    return false;
  }
}

/** The compile-time constants the pages read (declared in src/build-config.d.ts). */
export function frontEndDefines(profile?: string): Record<string, string> {
  const { siteOrigin } = frontEndProfile(profile);
  return { __SITE_ORIGIN__: JSON.stringify(siteOrigin) };
}
