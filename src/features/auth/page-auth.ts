// The main page's auth store, wired to the service, the shell's stores and the offline store.
import { api } from '../../api';
import { osInfo, osLocale } from '../../platform/bridge';
import { deviceHardware, deviceId, forgetDeviceId, stateFiles, tokenStore } from '../../platform/native';
import { accountStore } from '../downloads/account-store';
import { createAuth } from './auth-store';
import type { DeviceFacts } from './device-record';

async function readDeviceFacts(): Promise<DeviceFacts> {
  const [hardware, locale] = await Promise.all([deviceHardware(), osLocale().catch(() => null)]);
  let timezone: string | null = null;
  try {
    timezone = Intl.DateTimeFormat().resolvedOptions().timeZone ?? null;
  } catch {
    // An engine without time zone data reports none.
  }
  const version = osInfo().version;
  return {
    osVersion: typeof version === 'string' ? version : null,
    brand: hardware.brand,
    model: hardware.model,
    locale: typeof locale === 'string' ? locale : null,
    timezone,
  };
}

export const auth = createAuth({
  account: api.account,
  tokens: tokenStore,
  states: stateFiles,
  device: { legacyId: deviceId, forgetLegacyId: forgetDeviceId, facts: readDeviceFacts },
  accountData: accountStore,
});
