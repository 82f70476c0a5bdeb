import { useEffect, useState } from 'react';
import { Modal } from '../../../components';
import { showToast } from '../../../platform/toast';
import { toPersianDigits } from '../../../platform/text';
import { Icon } from '../../../ui';
import type { DownloadsSummary } from '../../downloads/account-store';
import { useAuthEnv, useAuthState } from '../auth-context';
import { closeSignOutDialog, setDeleteDownloads, useSignOutDialog } from '../sign-out-dialog.store';

export const notWipedText =
  'دانلودهای این دستگاه پاک نشد؛ پس از ورود دوباره به همین حساب، در تنظیمات «' + 'پاک کردن همه دانلودها' + '» را بزنید';

export function downloadsCountText({ playlists, completedTracks }: DownloadsSummary): string {
  const lists = `${toPersianDigits(playlists)} پلیلیست`;
  return completedTracks > 0 ? `${lists} و ${toPersianDigits(completedTracks)} آهنگ دانلودشده` : `${lists} دانلودشده`;
}

/** Asks before signing out, and offers to delete this account's downloads from the PC. */
export function SignOutDialog() {
  const { auth, downloadsSummary } = useAuthEnv();
  const open = useSignOutDialog((s) => s.open);
  const deleteDownloads = useSignOutDialog((s) => s.deleteDownloads);
  const signedIn = useAuthState((s) => s.status === 'signedIn');
  const [summary, setSummary] = useState<DownloadsSummary | null>(null);
  const [busy, setBusy] = useState(false);
  const shown = open && (signedIn || busy);

  useEffect(() => {
    if (!open || !signedIn) return;
    let live = true;
    downloadsSummary().then(
      (s) => live && setSummary(s),
      () => undefined,
    );
    return () => {
      live = false;
      setSummary(null);
    };
  }, [open, signedIn, downloadsSummary]);

  const hasDownloads = (summary?.playlists ?? 0) > 0;
  const confirm = async () => {
    setBusy(true);
    const done = await auth.signOut({ deleteDownloads: deleteDownloads && hasDownloads });
    setBusy(false);
    closeSignOutDialog();
    if (!done) showToast(notWipedText, { ms: 8000 });
  };

  return (
    <Modal
      title="خروج از حساب"
      open={shown}
      width={420}
      busy={busy}
      onClose={closeSignOutDialog}
      footer={
        <>
          <button
            type="button"
            className={`primary-btn${deleteDownloads && hasDownloads ? ' danger' : ''}`}
            disabled={busy}
            aria-busy={busy}
            onClick={() => void confirm()}
          >
            خروج
          </button>
          <button type="button" className="pill-btn" data-autofocus="" disabled={busy} onClick={closeSignOutDialog}>
            انصراف
          </button>
        </>
      }
    >
      <div className="sign-out">
        <span className="sign-out-badge" aria-hidden="true">
          <Icon name="logout" size={30} />
        </span>
        <p className="sign-out-question">میخواهید از حساب خود خارج شوید؟</p>
        {hasDownloads && summary && (
          <>
            <p className="sign-out-note">دانلودهای شما روی این دستگاه میمانند و با ورود دوباره به همین حساب در دسترس خواهند بود.</p>
            <label className="check-row sign-out-check">
              <span className="check-row-text">
                <span>پاک کردن دانلودها از این دستگاه</span>
                <small>{downloadsCountText(summary)}</small>
              </span>
              <input
                type="checkbox"
                checked={deleteDownloads}
                disabled={busy}
                onChange={(e) => setDeleteDownloads(e.target.checked)}
              />
              <span className="check-box" aria-hidden="true">
                <Icon name="check" size={14} />
              </span>
            </label>
          </>
        )}
      </div>
    </Modal>
  );
}
