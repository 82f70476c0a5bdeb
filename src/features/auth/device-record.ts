// The record this PC registers with the service, and the digest that says whether the service
// already holds it for the current access token.
import type { DeviceRecord } from '../../api';

export interface DeviceFacts {
  /** The shell's OS version text ("10.0.22631"). */
  osVersion: string | null;
  brand: string | null;
  model: string | null;
  /** The OS locale as a BCP 47 tag. */
  locale: string | null;
  /** The page's resolved IANA time zone. */
  timezone: string | null;
}

/** "11" from build 22000 on, "10" below it; nothing for any text but "10.0." and a build. */
export function windowsRelease(version: string | null): '10' | '11' | undefined {
  const match = /^10\.0\.(\d+)$/.exec(version ?? '');
  if (!match) return undefined;
  return Number(match[1]) >= 22000 ? '11' : '10';
}

/** What boards report when the maker left the field unfilled. */
const unfilledHardware = new Set([
  'to be filled by o.e.m.',
  'o.e.m.',
  'system manufacturer',
  'system product name',
  'default string',
  'not applicable',
]);

function hardwareText(value: string | null): string | undefined {
  const text = value?.trim() ?? '';
  return text === '' || unfilledHardware.has(text.toLowerCase()) ? undefined : text;
}

function plainText(value: string | null, unknown: string[] = []): string | undefined {
  const text = value?.trim() ?? '';
  return text === '' || unknown.includes(text) ? undefined : text;
}

/** Keys in the service's order; a key whose value is unknown is left out. */
export function buildDeviceRecord(facts: DeviceFacts): DeviceRecord {
  const entries: Array<[string, string | undefined]> = [
    ['os_type', 'windows'],
    ['os_version', windowsRelease(facts.osVersion)],
    ['installer_package', 'website'],
    ['device_type', 'desktop'],
    ['device_brand', hardwareText(facts.brand)],
    ['device_model', hardwareText(facts.model)],
    ['locale', plainText(facts.locale, ['und'])],
    ['timezone', plainText(facts.timezone)],
  ];
  const record: DeviceRecord = {};
  for (const [key, value] of entries) if (value !== undefined) record[key] = value;
  return record;
}

/**
 * SHA-256 (64 lower-case hex digits) of the record with its keys sorted by code unit, as
 * compact JSON, with the access token right after the closing brace. A new token (a new
 * sign-in) therefore sends the record again even when the PC is unchanged.
 */
export async function deviceRecordDigest(record: DeviceRecord, accessToken: string): Promise<string> {
  const sorted: DeviceRecord = {};
  for (const key of Object.keys(record).sort()) sorted[key] = record[key]!;
  const bytes = new TextEncoder().encode(JSON.stringify(sorted) + accessToken);
  const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('');
}
