// The build profile the front end is made for: native/config/build.json, the file the native
// build reads too, with the profile named by APP_PROFILE ("release" when unset).
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const buildConfigFile = fileURLToPath(new URL('../../native/config/build.json', import.meta.url));

/** Where and as whom the usage events are reported. */
export interface AnalyticsProfile {
  /** The collector's https origin followed by "/mp/collect". */
  collector: string;
  /** "G-" and ten upper-case letters and digits. */
  measurementId: string;
  /** 22 letters, digits and "-". */
  apiSecret: string;
}

/** What the pages take from the profile. */
export interface FrontEndProfile {
  /** The service's https origin; the API lives under its "/api/v1". */
  siteOrigin: string;
  /** null when the profile names no analytics stream: the pages then report nothing. */
  analytics: AnalyticsProfile | null;
}

interface ProfileEntry {
  site_origin?: unknown;
  analytics_host?: unknown;
  analytics_measurement_id?: unknown;
  analytics_api_secret?: unknown;
}

const measurementIdForm = /^G-[A-Z0-9]{10}$/;
const apiSecretForm = /^[A-Za-z0-9-]{22}$/;

/**
 * Reads one profile of the build configuration. Throws (failing the build) when the profile is
 * missing or its site origin is not a bare https origin: a page built against a wrong address
 * would send every request, with the user's token, somewhere else. The analytics identifiers
 * are optional as a pair; given, they and the collector's host must be of their fixed forms.
 */
export function frontEndProfile(profile: string = process.env.APP_PROFILE || 'release', file: string = buildConfigFile): FrontEndProfile {
  const config = JSON.parse(readFileSync(file, 'utf8')) as { profiles?: Record<string, ProfileEntry> };
  const entry = config.profiles?.[profile];
  if (!entry) throw new Error(`build profile "${profile}" is not in ${file}`);
  const origin = entry.site_origin;
  if (typeof origin !== 'string' || !isHttpsOrigin(origin)) {
    throw new Error(`site_origin of build profile "${profile}" must be an https origin, not ${JSON.stringify(origin)}`);
  }
  return { siteOrigin: origin, analytics: analyticsOf(entry, profile) };
}

function analyticsOf(entry: ProfileEntry, profile: string): AnalyticsProfile | null {
  const { analytics_host: host, analytics_measurement_id: id, analytics_api_secret: secret } = entry;
  const unset = (value: unknown) => value === undefined || value === '';
  if (unset(id) && unset(secret)) return null;
  const fail = (key: string, value: unknown, form: string) => {
    // The secret itself never goes into a build log.
    const shown = key === 'analytics_api_secret' ? `a value of ${typeof value === 'string' ? value.length : typeof value} characters` : JSON.stringify(value);
    return new Error(`${key} of build profile "${profile}" must be ${form}, not ${shown}`);
  };
  if (typeof id !== 'string' || !measurementIdForm.test(id)) throw fail('analytics_measurement_id', id, '"G-" and ten upper-case letters and digits');
  if (typeof secret !== 'string' || !apiSecretForm.test(secret)) throw fail('analytics_api_secret', secret, '22 letters, digits and "-"');
  if (typeof host !== 'string' || !isHttpsOrigin(host)) throw fail('analytics_host', host, 'an https origin');
  return { collector: `${host}/mp/collect`, measurementId: id, apiSecret: secret };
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
  const { siteOrigin, analytics } = frontEndProfile(profile);
  return { __SITE_ORIGIN__: JSON.stringify(siteOrigin), __ANALYTICS__: JSON.stringify(analytics) };
}
