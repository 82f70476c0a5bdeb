import { setAutostart } from '../../platform/native';
import { showToast } from '../../platform/toast';
import { setSettings } from '../../store/settings.store';

export const START_MINIMISED_FAILED = 'تغییر این تنظیم ممکن نشد';

/**
 * The settings switch "start minimised": the system's start-up entry first, and only when that
 * succeeds the stored setting, so the switch never shows what the system does not do.
 * Resolves with whether the change took.
 */
export async function changeStartMinimised(enabled: boolean): Promise<boolean> {
  try {
    await setAutostart(enabled);
  } catch {
    showToast(START_MINIMISED_FAILED);
    return false;
  }
  setSettings({ startMinimised: enabled });
  return true;
}
