// The notice preferences ("/settings/notifications"): the master switch, one switch per
// category, and the quiet hours with their times and zone. The service keeps all of it.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import type { NotificationPreferences } from '../../api/records';
import { ApiError } from '../../platform/errors';
import { showToast } from '../../platform/toast';
import { ListState, LoadingStatus, SettingsSectionSkeleton } from '../../components';
import { noticeKeys, preferencesQuery } from './notices-query';
import { useNotificationsApi } from './notifications-api';
import { PreferencesEditor, type EditorState } from './preferences-editor';
import { quietHoursView, zoneName } from './quiet-hours';
import { SwitchRow } from './switch-row';
import { TimePicker } from './time-picker';
import './notifications.css';

export const saveFailedText = 'تنظیمات ذخیره نشد؛ دوباره تلاش کنید';

const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined);

function Editor({ prefs }: { prefs: NotificationPreferences }) {
  const api = useNotificationsApi();
  const client = useQueryClient();
  const [state, setState] = useState<EditorState | undefined>();
  const [editor, setEditor] = useState<PreferencesEditor | undefined>();

  useEffect(() => {
    const e = new PreferencesEditor({
      prefs,
      update: (change) => api.updatePreferences(change),
      onState: (next) => {
        setState(next);
        client.setQueryData(noticeKeys.prefs, next.prefs);
      },
      onError: (err) => showToast(err instanceof ApiError ? err.message : saveFailedText),
    });
    setEditor(e);
    setState(e.state);
    return () => e.leave();
    // The editor is made once per visit, from the preferences loaded at its start; later it
    // holds the screen's copy itself.
  }, []);

  if (!editor || !state) return null;
  const { prefs: current, busy } = state;
  const masterOn = current.master?.enabled === true;
  const quiet = quietHoursView(current);
  const shown = editor.shown();

  return (
    <>
      <div className="pref-card">
        <SwitchRow
          title={text(current.master?.title) ?? ''}
          description={text(current.master?.description)}
          checked={masterOn}
          busy={busy.has('master')}
          onChange={(v) => editor.setMaster(v)}
        />
      </div>
      <h2 className="pref-heading">دستهبندی اعلانها</h2>
      <div className="pref-card">
        {(current.categories ?? []).map((c) =>
          typeof c.key === 'string' ? (
            <SwitchRow
              key={c.key}
              title={text(c.title) ?? c.key}
              description={text(c.description)}
              checked={c.enabled === true}
              disabled={!masterOn}
              busy={busy.has(`category:${c.key}`)}
              onChange={(v) => editor.setCategory(c.key!, v)}
            />
          ) : null,
        )}
      </div>
      <p className="pref-caption">خاموش کردن هر دسته اعلانهای همان دسته را از فهرست و شمارنده پنهان میکند. اعلانها حذف نمیشوند و با روشن کردن دوباره برمیگردند.</p>
      <div className="pref-card">
        <SwitchRow title={quiet.title} description={quiet.description} checked={quiet.enabled} busy={busy.has('quiet')} onChange={(v) => editor.setQuiet(v)} />
        {quiet.enabled && (
          <div className="quiet-hours">
            <TimePicker label="از ساعت" value={shown.from} onChange={(v) => editor.editTime('from', v)} />
            <TimePicker label="تا ساعت" value={shown.to} onChange={(v) => editor.editTime('to', v)} />
            <span className="quiet-zone">
              {zoneName(shown.timezone)}
              {shown.from === shown.to && <span className="quiet-same"> — ساعت شروع و پایان یکی است؛ یکی را تغییر دهید.</span>}
            </span>
          </div>
        )}
      </div>
    </>
  );
}

export function NotificationSettingsScreen() {
  const api = useNotificationsApi();
  const query = useQuery(preferencesQuery(api));
  let content;
  if (query.data !== undefined) {
    content = <Editor prefs={query.data} />;
  } else if (query.status === 'error') {
    content = <ListState kind="error" title="تنظیمات بارگذاری نشد" onRetry={() => void query.refetch()} />;
  } else {
    content = (
      <>
        <LoadingStatus />
        <SettingsSectionSkeleton />
      </>
    );
  }
  return (
    <section className="pref-screen">
      <h1 className="notif-title">تنظیمات اعلانها</h1>
      {content}
    </section>
  );
}
