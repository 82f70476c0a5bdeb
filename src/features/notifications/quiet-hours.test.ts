import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NotificationPreferences } from '../../api/records';
import { PreferencesEditor, type EditorState } from './preferences-editor';
import { editRequest, quietHoursView, readTime, switchRequest, timeText, zoneName } from './quiet-hours';
import { relativeTime } from './relative-time';

describe('quiet hours rules', () => {
  it.each([
    ['08:30', '08:30'],
    ['8:5', '08:05'],
    [' 23:59 ', '23:59'],
    ['24:00', '00:00'],
    ['12:60', '00:00'],
    ['123:00', '00:00'],
    ['ab:cd', '00:00'],
    ['', '00:00'],
    [undefined, '00:00'],
    [7, '00:00'],
  ])('reads %j as %s', (value, shown) => {
    expect(timeText(readTime(value))).toBe(shown);
  });

  it.each([
    ['turning on with different times', true, '23:00', '06:30', { enabled: true, from: '23:00', to: '06:30' }],
    ['turning on with equal times', true, '08:00', '08:00', { enabled: true, from: '22:00', to: '07:00' }],
    ['turning off', false, '23:00', '06:30', { enabled: false, from: '23:00', to: '06:30' }],
    ['turning off with equal times', false, '08:00', '08:00', { enabled: false, from: '08:00', to: '08:00' }],
  ])('the switch: %s', (_name, on, from, to, expected) => {
    expect(switchRequest(on, from, to, 'Asia/Tehran')).toEqual({ ...expected, timezone: 'Asia/Tehran' });
  });

  it('never sends an edit with equal times', () => {
    expect(editRequest('09:00', '09:00', 'Europe/Berlin')).toBeNull();
    expect(editRequest('09:00', '10:00', 'Europe/Berlin')).toEqual({ enabled: true, from: '09:00', to: '10:00', timezone: 'Europe/Berlin' });
  });

  it.each([
    ['absent quiet hours', {}, { enabled: false, from: '22:00', to: '07:00', timezone: 'Sys/Zone', title: 'ساعتهای سکوت' }],
    ['no zone of their own', { quiet_hours: { enabled: true, from: '1:2', to: '3:4', title: 'سکوت' } }, { enabled: true, from: '01:02', to: '03:04', timezone: 'Sys/Zone', title: 'سکوت' }],
    ['a stored zone', { quiet_hours: { enabled: false, from: 'x', to: '07:00', timezone: 'Asia/Dubai' } }, { enabled: false, from: '00:00', to: '07:00', timezone: 'Asia/Dubai', title: 'ساعتهای سکوت' }],
  ] as Array<[string, NotificationPreferences, object]>)('starts from %s', (_name, prefs, view) => {
    expect(quietHoursView(prefs, () => 'Sys/Zone')).toMatchObject(view);
  });

  it.each([
    ['Asia/Tehran', 'وقت تهران'],
    ['Not/AZone', 'وقت محلی'],
  ])('names %s as %s', (zone, name) => {
    expect(zoneName(zone)).toBe(name);
  });

  it('names other zones in Persian when the name holds no Latin letter', () => {
    const name = zoneName('Europe/Berlin');
    expect(name === 'وقت محلی' || !/[A-Za-z]/.test(name)).toBe(true);
    expect(name).not.toBe('');
  });
});

describe('the preferences editor', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const base: NotificationPreferences = {
    master: { title: 'همه', enabled: true },
    categories: [{ key: 'releases', title: 'انتشار', enabled: true }],
    quiet_hours: { enabled: true, from: '23:00', to: '07:00', timezone: 'Asia/Tehran', title: 'سکوت' },
  };

  function rig() {
    const requests: unknown[] = [];
    const answers: Array<{ resolve(p: NotificationPreferences): void; reject(e: Error): void; change: unknown }> = [];
    const errors: unknown[] = [];
    let state!: EditorState;
    const editor = new PreferencesEditor({
      prefs: base,
      update: (change) =>
        new Promise((resolve, reject) => {
          requests.push(change);
          answers.push({ resolve, reject, change });
        }),
      onState: (s) => (state = s),
      onError: (e) => errors.push(e),
      systemZone: () => 'Sys/Zone',
    });
    /** Answers request i with the service's record after that change. */
    const answer = async (i: number, prefs: NotificationPreferences) => {
      answers[i]!.resolve(prefs);
      await vi.advanceTimersByTimeAsync(0);
    };
    const fail = async (i: number) => {
      answers[i]!.reject(new Error('offline'));
      await vi.advanceTimersByTimeAsync(0);
    };
    return { editor, requests, errors, answer, fail, state: () => state };
  }

  const quiet = (from: string, to: string, enabled = true) => ({ ...base, quiet_hours: { ...base.quiet_hours, enabled, from, to } });

  it('sends a time edit 500 ms after the last one, never with equal times', async () => {
    const r = rig();
    r.editor.editTime('from', '07:00');
    expect(r.editor.shown()).toMatchObject({ from: '07:00', to: '07:00' });
    await vi.advanceTimersByTimeAsync(600);
    expect(r.requests).toEqual([]);
    r.editor.editTime('from', '22:30');
    await vi.advanceTimersByTimeAsync(499);
    r.editor.editTime('to', '06:00');
    await vi.advanceTimersByTimeAsync(500);
    expect(r.requests).toEqual([{ quiet_hours: { enabled: true, from: '22:30', to: '06:00', timezone: 'Asia/Tehran' } }]);
  });

  it('lets a late answer change neither the times of a newer edit nor its draft', async () => {
    const r = rig();
    r.editor.editTime('from', '21:00');
    await vi.advanceTimersByTimeAsync(500);
    r.editor.editTime('from', '20:00');
    await vi.advanceTimersByTimeAsync(500);
    await r.answer(1, quiet('20:00', '07:00'));
    expect(r.state().draft).toBeNull();
    await r.answer(0, quiet('21:00', '07:00'));
    expect(r.editor.shown()).toMatchObject({ from: '20:00' });
  });

  it('keeps the draft when an edit came after the request that answered', async () => {
    const r = rig();
    r.editor.editTime('from', '21:00');
    await vi.advanceTimersByTimeAsync(500);
    r.editor.editTime('to', '05:00');
    await r.answer(0, quiet('21:00', '07:00'));
    expect(r.editor.shown()).toMatchObject({ from: '21:00', to: '05:00' });
    await vi.advanceTimersByTimeAsync(500);
    expect(r.requests).toHaveLength(2);
  });

  it('turns quiet hours on with 22:00 to 07:00 when both times read the same, dropping the pending edit', async () => {
    const r = rig();
    r.editor.editTime('from', '08:00');
    r.editor.editTime('to', '08:00');
    r.editor.setQuiet(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.requests).toEqual([{ quiet_hours: { enabled: true, from: '22:00', to: '07:00', timezone: 'Asia/Tehran' } }]);
  });

  it('ignores presses on a busy row and shows the answer once it comes', async () => {
    const r = rig();
    r.editor.setMaster(false);
    r.editor.setMaster(false);
    expect(r.state().busy.has('master')).toBe(true);
    expect(r.requests).toEqual([{ master_enabled: false }]);
    await r.answer(0, { ...base, master: { ...base.master, enabled: false } });
    expect(r.state().prefs.master?.enabled).toBe(false);
    expect(r.state().busy.size).toBe(0);
  });

  it('keeps the quiet hours out of a switch’s answer while a quiet-hours request is pending', async () => {
    const r = rig();
    r.editor.editTime('from', '21:00');
    await vi.advanceTimersByTimeAsync(500);
    r.editor.setCategory('releases', false);
    await r.answer(1, { ...base, categories: [{ key: 'releases', enabled: false }] });
    expect(r.state().prefs.categories?.[0]?.enabled).toBe(false);
    expect(r.editor.shown()).toMatchObject({ from: '21:00' });
    await r.answer(0, quiet('21:00', '07:00'));
    expect(r.state().prefs.quiet_hours).toMatchObject({ from: '21:00' });
  });

  it('reports a failure and goes back to the service’s times', async () => {
    const r = rig();
    r.editor.editTime('from', '21:00');
    await vi.advanceTimersByTimeAsync(500);
    await r.fail(0);
    expect(r.errors).toHaveLength(1);
    expect(r.editor.shown()).toMatchObject({ from: '23:00', to: '07:00' });
  });

  it('sends a pending edit at once when the screen closes', () => {
    const r = rig();
    r.editor.editTime('to', '06:00');
    r.editor.leave();
    expect(r.requests).toEqual([{ quiet_hours: { enabled: true, from: '23:00', to: '06:00', timezone: 'Asia/Tehran' } }]);
    r.editor.leave();
    expect(r.requests).toHaveLength(1);
  });
});

describe('relative time', () => {
  const now = Date.parse('2026-03-10T12:00:00Z');
  it.each([
    ['2026-03-10T11:59:30Z', 'چند لحظه پیش'],
    ['2026-03-10T12:05:00Z', 'چند لحظه پیش'],
    ['2026-03-10T11:15:00Z', '۴۵ دقیقه پیش'],
    ['2026-03-10T09:00:01Z', '۲ ساعت پیش'],
    ['2026-03-04T12:00:01Z', '۵ روز پیش'],
    ['not a date', ''],
    [undefined, ''],
  ])('%s → %s', (at, text) => {
    expect(relativeTime(at, now)).toBe(text);
  });

  it('writes older dates in the Persian calendar', () => {
    expect(relativeTime('2026-03-01T12:00:00Z', now)).toMatch(/^۱۰ اسفند ۱۴۰۴$/);
  });
});
