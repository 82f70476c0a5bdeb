import { create } from 'zustand';

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  text: string;
  action?: ToastAction;
}

export interface ToastOptions {
  ms?: number;
  action?: ToastAction;
}

const MAX_TOASTS = 3;
const DEFAULT_MS = 4000;

export const useToastStore = create<{ toasts: Toast[] }>(() => ({ toasts: [] }));

const timers = new Map<number, ReturnType<typeof setTimeout>>();
let lastId = 0;

function cancelTimer(id: number): void {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
}

/**
 * Shows a toast and returns its id. The same text shown again keeps its place and id and
 * restarts its life; beyond three toasts the oldest go.
 */
export function showToast(text: string, options: ToastOptions = {}): number {
  const list = useToastStore.getState().toasts;
  const existing = list.find((t) => t.text === text);
  const id = existing ? existing.id : ++lastId;
  cancelTimer(id);
  timers.set(
    id,
    setTimeout(() => dismissToast(id), options.ms ?? DEFAULT_MS),
  );
  const record: Toast = options.action ? { id, text, action: options.action } : { id, text };
  let next = existing ? list.map((t) => (t.id === id ? record : t)) : [...list, record];
  while (next.length > MAX_TOASTS) {
    cancelTimer(next[0]!.id);
    next = next.slice(1);
  }
  useToastStore.setState({ toasts: next });
  return id;
}

export function dismissToast(id: number): void {
  cancelTimer(id);
  const list = useToastStore.getState().toasts;
  if (list.some((t) => t.id === id)) useToastStore.setState({ toasts: list.filter((t) => t.id !== id) });
}

/** Turns a shown toast into another text (a progress toast into its outcome). */
export function replaceToast(id: number, text: string): void {
  const list = useToastStore.getState().toasts;
  if (list.some((t) => t.id === id)) {
    // The same text would come back under the same id: keep it rather than dismiss it.
    if (showToast(text) !== id) dismissToast(id);
  } else if (list.length === 0) {
    showToast(text);
  }
}

export function clearToasts(): void {
  for (const id of [...timers.keys()]) cancelTimer(id);
  useToastStore.setState({ toasts: [] });
}
