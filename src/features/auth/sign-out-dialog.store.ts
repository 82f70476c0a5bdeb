// Whether the sign-out dialog is open, and whether its "delete downloads" box is ticked.
import { create } from 'zustand';

export interface SignOutDialogState {
  open: boolean;
  deleteDownloads: boolean;
}

export const useSignOutDialog = create<SignOutDialogState>(() => ({ open: false, deleteDownloads: false }));

export function openSignOutDialog(deleteDownloads = false): void {
  useSignOutDialog.setState({ open: true, deleteDownloads });
}

/** Closing forgets the box too, so the next opening starts unticked. */
export function closeSignOutDialog(): void {
  useSignOutDialog.setState({ open: false, deleteDownloads: false });
}

export function setDeleteDownloads(deleteDownloads: boolean): void {
  useSignOutDialog.setState({ deleteDownloads });
}
