import { useEffect, useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { titleLang } from '../platform/text';
import { Icon } from '../ui';
import { BusyStatus } from './busy-status';
import { focusableIn, nextFocus } from './focus';

export interface ModalProps {
  title: string;
  open: boolean;
  children?: ReactNode;
  footer?: ReactNode;
  cancel?: string;
  width?: number;
  dismissible?: boolean;
  busy?: boolean;
  describedBy?: string;
  role?: 'dialog' | 'alertdialog';
  onClose: () => void;
}

/** The boxes of the open dialogs, the topmost last. */
const openBoxes: HTMLElement[] = [];

function initialFocus(box: HTMLElement): HTMLElement {
  const list = focusableIn(box);
  return (
    list.find((el) => el.hasAttribute('data-autofocus')) ??
    list.find((el) => el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) ??
    list[0] ??
    box
  );
}

/**
 * The dialog frame. Focus stays inside while it is open and returns to the opener when it
 * closes; while busy it cannot be dismissed, so a running request is never orphaned.
 */
export function Modal({
  title,
  open,
  children,
  footer,
  cancel,
  width = 480,
  dismissible = true,
  busy = false,
  describedBy,
  role = 'dialog',
  onClose,
}: ModalProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const lastFocused = useRef<HTMLElement | null>(null);
  const parkedFrom = useRef<HTMLElement | null>(null);
  const state = useRef({ busy, dismissible, onClose });
  state.current = { busy, dismissible, onClose };

  const dismiss = () => {
    const s = state.current;
    if (s.dismissible && !s.busy) s.onClose();
  };

  // Opening: remember the opener, focus the first sensible element; closing: give focus back.
  useLayoutEffect(() => {
    if (!open) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const box = boxRef.current!;
    openBoxes.push(box);
    initialFocus(box).focus();
    const onFocusIn = (e: FocusEvent) => {
      if (e.target instanceof HTMLElement && e.target !== box) lastFocused.current = e.target;
    };
    const handleKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        e.preventDefault();
        dismiss();
      } else if (e.key === 'Tab') {
        e.stopPropagation();
        e.preventDefault();
        nextFocus(focusableIn(box), document.activeElement, e.shiftKey)?.focus();
      }
    };
    // Keys from inside the box bubble to it, so a control inside may handle Escape first.
    const onBoxKeyDown = (e: KeyboardEvent) => handleKey(e);
    // Keys whose target lies outside the box (focus on the body, say) are caught on their way
    // down, so the page behind never sees Escape or Tab; only the topmost dialog answers.
    const onDocumentKeyDown = (e: KeyboardEvent) => {
      if (openBoxes[openBoxes.length - 1] !== box) return;
      if (e.target instanceof Node && box.contains(e.target)) return;
      handleKey(e);
    };
    box.addEventListener('focusin', onFocusIn);
    box.addEventListener('keydown', onBoxKeyDown);
    document.addEventListener('keydown', onDocumentKeyDown, true);
    return () => {
      box.removeEventListener('focusin', onFocusIn);
      box.removeEventListener('keydown', onBoxKeyDown);
      document.removeEventListener('keydown', onDocumentKeyDown, true);
      openBoxes.splice(openBoxes.lastIndexOf(box), 1);
      lastFocused.current = null;
      parkedFrom.current = null;
      if (opener?.isConnected) opener.focus();
    };
  }, [open]);

  // Busy: an element that gets disabled loses focus, so park it on the box and bring it back after.
  useEffect(() => {
    const box = boxRef.current;
    if (!open || !box) return;
    if (busy) {
      const active = document.activeElement;
      const candidate = active instanceof HTMLElement && box.contains(active) && active !== box ? active : lastFocused.current;
      if (candidate && box.contains(candidate) && candidate.matches(':disabled')) {
        parkedFrom.current = candidate;
        box.focus();
      }
      return;
    }
    const parked = parkedFrom.current;
    parkedFrom.current = null;
    const active = document.activeElement;
    if (parked && (active === box || active === document.body || active === null) && parked.isConnected && !parked.matches(':disabled')) {
      parked.focus();
    }
  }, [busy, open]);

  if (!open) return null;
  return createPortal(
    <div className="modal-layer">
      {/* A press on the backdrop must not move focus out of the dialog (it would land on the body). */}
      <div className="modal-backdrop" onMouseDown={(e) => e.preventDefault()} onClick={dismiss} />
      <div
        ref={boxRef}
        className="modal glass-menu"
        role={role}
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={describedBy}
        tabIndex={-1}
        style={{ width }}
      >
        <div className="modal-head">
          <strong id={titleId} lang={titleLang(title)}>
            {title}
          </strong>
          {dismissible && (
            <button type="button" className="icon-btn" aria-label="بستن" disabled={busy} onClick={dismiss}>
              <Icon name="close" size={18} />
            </button>
          )}
        </div>
        <div className="modal-body">{children}</div>
        {(footer !== undefined || cancel !== undefined) && (
          <div className="modal-foot">
            {footer}
            {cancel !== undefined && (
              <button type="button" className="pill-btn" disabled={busy} onClick={onClose}>
                {cancel}
              </button>
            )}
          </div>
        )}
        <BusyStatus busy={busy} />
      </div>
    </div>,
    document.body,
  );
}
