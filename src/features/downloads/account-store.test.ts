import { describe, expect, it } from 'vitest';
import { createAccountStore, downloadsSummary, OtherAccountOpenError } from './account-store';

function fakeInvoke(failing: Record<string, string> = {}) {
  const calls: string[] = [];
  let release: (() => void) | undefined;
  const invoke = async (cmd: string, args?: Record<string, unknown>) => {
    calls.push(args?.account !== undefined ? `${cmd}:${String(args.account)}` : cmd);
    if (cmd === 'offline_open_account' && args?.account === 'slow') await new Promise<void>((go) => (release = go));
    if (failing[cmd] !== undefined) throw failing[cmd];
    return cmd === 'offline_playlists' ? [{}, {}] : cmd === 'offline_completed_ids' ? ['t1'] : null;
  };
  return { calls, invoke, release: () => release?.() };
}

describe('the account store', () => {
  it('runs each operation after the one before it settled, failures included', async () => {
    const fake = fakeInvoke({ offline_wipe: 'disk busy' });
    const store = createAccountStore({ invoke: fake.invoke, online: () => false });
    const opening = store.open('slow');
    const wiping = store.wipe('slow');
    const reopening = store.open('8');
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.calls).toEqual(['offline_open_account:slow']);
    fake.release();
    await opening;
    await expect(wiping).rejects.toBe('disk busy');
    await reopening;
    expect(fake.calls).toEqual([
      'offline_open_account:slow',
      'offline_set_online',
      'offline_wipe',
      'offline_close_account',
      'offline_open_account:8',
      'offline_set_online',
    ]);
    expect(store.openAccount()).toBe('8');
  });

  it('leaves the store of another account alone', async () => {
    const fake = fakeInvoke();
    const store = createAccountStore({ invoke: fake.invoke, online: () => true });
    await store.open('8');
    await store.close('7');
    await expect(store.wipe('7')).rejects.toBeInstanceOf(OtherAccountOpenError);
    expect(fake.calls.filter((c) => !c.startsWith('offline_open') && c !== 'offline_set_online')).toEqual([]);
    await store.close('8');
    expect(store.openAccount()).toBeNull();
  });

  it('counts what is downloaded, and nothing when it cannot be read', async () => {
    expect(await downloadsSummary(fakeInvoke().invoke)).toEqual({ playlists: 2, completedTracks: 1 });
    expect(await downloadsSummary(fakeInvoke({ offline_playlists: 'offline-unavailable' }).invoke)).toEqual({ playlists: 0, completedTracks: 1 });
  });
});
