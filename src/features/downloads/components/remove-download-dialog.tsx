import { useState } from 'react';
import type { Playlist } from '../../../api/records';
import { Modal } from '../../../components';
import { showToast } from '../../../platform/toast';
import { titleLang } from '../../../platform/text';
import { downloadTexts, removeDialogTexts } from '../downloads-texts';
import { offlineId } from '../downloads-utils';
import { useDownloadsStore } from '../instance';
import '../downloads.css';

export interface RemoveDownloadDialogProps {
  playlist: Pick<Playlist, 'id' | 'title'>;
  onClose: () => void;
}

/** Asks before one playlist's downloads are deleted from this device; the playlist itself stays. */
export function RemoveDownloadDialog({ playlist, onClose }: RemoveDownloadDialogProps) {
  const store = useDownloadsStore();
  const [busy, setBusy] = useState(false);
  const title = playlist.title ?? '';
  const question = removeDialogTexts.question(title);

  const confirm = async () => {
    setBusy(true);
    try {
      await store.removePlaylistDownload(offlineId(playlist.id));
    } catch {
      setBusy(false);
      showToast(downloadTexts.removeFailed);
      return;
    }
    onClose();
  };

  return (
    <Modal
      title={removeDialogTexts.title}
      open
      width={420}
      busy={busy}
      cancel={removeDialogTexts.cancel}
      onClose={onClose}
      footer={
        <button type="button" className="primary-btn danger" aria-busy={busy} disabled={busy} onClick={() => void confirm()}>
          {removeDialogTexts.confirm}
        </button>
      }
    >
      <p className="dl-remove-question">
        {question.before}
        <bdi lang={titleLang(title)}>{question.title}</bdi>
        {question.after}
      </p>
      <p className="dl-remove-detail">{removeDialogTexts.detail}</p>
    </Modal>
  );
}
