// The preferences screen's edits and their requests. Switches send at once and show the
// answer; the quiet hours' times are a local draft sent 500 ms after the last edit. Requests
// are counted so that the quiet hours of a late answer never overwrite a newer edit.
import type { NotificationPreferences, QuietHours } from '../../api/records';
import type { PreferencesChange } from '../../api/endpoints';
import { editRequest, quietHoursView, switchRequest, systemTimeZone } from './quiet-hours';

export const EDIT_DELAY_MS = 500;

export type PreferenceRow = 'master' | 'quiet' | `category:${string}`;

export interface EditorState {
  prefs: NotificationPreferences;
  /** Times the user picked that the service has not confirmed yet. */
  draft: { from: string; to: string } | null;
  busy: ReadonlySet<PreferenceRow>;
}

export interface EditorOptions {
  prefs: NotificationPreferences;
  update(change: PreferencesChange): Promise<NotificationPreferences>;
  onState(state: EditorState): void;
  onError(error: unknown): void;
  systemZone?: () => string;
}

export class PreferencesEditor {
  private current: EditorState;
  private readonly options: EditorOptions;
  private readonly busyCount = new Map<PreferenceRow, number>();
  /** Quiet-hours requests sent so far, and how many are unanswered. */
  private quietSent = 0;
  private quietOpen = 0;
  /** Time edits made so far. */
  private edits = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(options: EditorOptions) {
    this.options = options;
    this.current = { prefs: options.prefs, draft: null, busy: new Set() };
  }

  get state(): EditorState {
    return this.current;
  }

  /** The times and zone shown now: the draft over the service's. */
  shown(): { enabled: boolean; from: string; to: string; timezone: string } {
    const q = quietHoursView(this.current.prefs, this.options.systemZone ?? systemTimeZone);
    return { enabled: q.enabled, from: this.current.draft?.from ?? q.from, to: this.current.draft?.to ?? q.to, timezone: q.timezone };
  }

  setMaster(enabled: boolean): void {
    this.send('master', { master_enabled: enabled });
  }

  setCategory(key: string, enabled: boolean): void {
    this.send(`category:${key}`, { [key]: enabled });
  }

  /** The quiet-hours switch: sent at once with the shown times; a pending edit is dropped. */
  setQuiet(on: boolean): void {
    if (this.isBusy('quiet')) return;
    this.cancelEdit();
    const { from, to, timezone } = this.shown();
    this.sendQuiet(switchRequest(on, from, to, timezone));
  }

  /** One end of the quiet hours picked anew ("HH:MM"). */
  editTime(end: 'from' | 'to', time: string): void {
    const { from, to } = this.shown();
    this.edits += 1;
    this.update({ draft: { from, to, [end]: time } });
    this.cancelEdit();
    this.timer = setTimeout(() => this.sendEdit(), EDIT_DELAY_MS);
  }

  /** The screen closes: a pending edit goes out now. */
  leave(): void {
    if (this.timer === undefined) return;
    this.cancelEdit();
    this.sendEdit();
  }

  isBusy(row: PreferenceRow): boolean {
    return this.current.busy.has(row);
  }

  private cancelEdit(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
  }

  private sendEdit(): void {
    this.timer = undefined;
    const { from, to, timezone } = this.shown();
    const request = editRequest(from, to, timezone);
    if (request) this.sendQuiet(request);
  }

  private sendQuiet(quiet: QuietHours): void {
    this.quietSent += 1;
    this.quietOpen += 1;
    const seq = this.quietSent;
    const edits = this.edits;
    void this.run('quiet', { quiet_hours: quiet }, {
      settle: () => {
        this.quietOpen -= 1;
      },
      latest: () => seq === this.quietSent,
      // The draft goes once the latest request is answered and nothing was edited since.
      dropDraft: () => seq === this.quietSent && edits === this.edits,
    });
  }

  private send(row: PreferenceRow, change: PreferencesChange): void {
    if (this.isBusy(row)) return;
    const seq = this.quietSent;
    void this.run(row, change, {
      // Quiet hours in this answer are current only when no quiet-hours request came or is pending.
      latest: () => seq === this.quietSent && this.quietOpen === 0,
      dropDraft: () => false,
    });
  }

  private async run(
    row: PreferenceRow,
    change: PreferencesChange,
    rules: { settle?: () => void; latest: () => boolean; dropDraft: () => boolean },
  ): Promise<void> {
    this.setBusy(row, +1);
    try {
      const answer = await this.options.update(change);
      rules.settle?.();
      const prefs = rules.latest() ? answer : { ...answer, quiet_hours: this.current.prefs.quiet_hours };
      this.update({ prefs, draft: rules.dropDraft() ? null : this.current.draft });
    } catch (err) {
      rules.settle?.();
      // The shown values stay the service's: a failed edit's times go back too.
      if (rules.dropDraft()) this.update({ draft: null });
      this.options.onError(err);
    } finally {
      this.setBusy(row, -1);
    }
  }

  private setBusy(row: PreferenceRow, step: 1 | -1): void {
    const n = (this.busyCount.get(row) ?? 0) + step;
    if (n > 0) this.busyCount.set(row, n);
    else this.busyCount.delete(row);
    this.update({ busy: new Set(this.busyCount.keys()) });
  }

  private update(patch: Partial<EditorState>): void {
    this.current = { ...this.current, ...patch };
    this.options.onState(this.current);
  }
}
