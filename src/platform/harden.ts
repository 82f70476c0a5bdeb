// Makes the embedded browser behave like a desktop application: no browser context menu,
// zoom, reload, developer keys or file drops. Listeners only cancel the browser's default
// action; events still travel on, so the application's own shortcuts see every key.

const editableForMenu = 'input, textarea, [contenteditable="true"]';
const textInputTypes = new Set(['text', 'search', 'tel', 'email', 'url', 'number', 'password']);

function elementOf(target: EventTarget | null): Element | null {
  if (target instanceof Element) return target;
  if (target instanceof Node) return target.parentElement;
  return null;
}

/** Whether the target lies inside a text field that can take dropped text. */
export function isEditableTextField(target: EventTarget | null): boolean {
  const el = elementOf(target);
  if (!el) return false;
  const field = el.closest('textarea, [contenteditable="true"], input');
  if (!field) return false;
  if (field instanceof HTMLTextAreaElement) return !field.disabled && !field.readOnly;
  if (field instanceof HTMLInputElement) {
    const type = field.getAttribute('type');
    const typeOk = type === null || textInputTypes.has(type.toLowerCase());
    return typeOk && !field.disabled && !field.readOnly;
  }
  return true; // contenteditable
}

// Keys are matched by physical position (`code`), so a non-Latin layout cannot slip past:
// on a Persian layout Control with the R key arrives with the key text "ق". A letter is also
// matched by its text, for Latin layouts that move it to another position.
const releaseKeys = new Set(['f5', 'f12', 'f7', 'browserback', 'browserforward']);
const releaseCtrlLetters = new Set(['r', 'p', 'u', 'g', 'j', 'f']);
const releaseCtrlShiftLetters = new Set(['i', 'j', 'c']);
const zoomKeys = new Set(['=', '+', '-', '_', '0']);
const zoomCodes = new Set(['Equal', 'Minus', 'Digit0', 'NumpadAdd', 'NumpadSubtract', 'Numpad0']);

type KeyFields = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'shiftKey' | 'altKey'>;

const letterAt = (code: string) => (/^Key[A-Z]$/.test(code) ? code.slice(3).toLowerCase() : undefined);
const isLetter = (e: KeyFields, letters: ReadonlySet<string>) => {
  const physical = letterAt(e.code);
  return (physical !== undefined && letters.has(physical)) || letters.has(e.key.toLowerCase());
};

/** Whether the browser's own action for this key must not run. */
export function isBlockedKey(e: KeyFields, release: boolean): boolean {
  if (e.altKey && (e.code === 'ArrowLeft' || e.code === 'ArrowRight')) return true;
  if (e.code === 'F11') return true;
  if (e.ctrlKey && (zoomCodes.has(e.code) || zoomKeys.has(e.key))) return true;
  if (!release) return false;
  if (releaseKeys.has(e.code.toLowerCase()) || releaseKeys.has(e.key.toLowerCase())) return true;
  if (e.ctrlKey && e.shiftKey && isLetter(e, releaseCtrlShiftLetters)) return true;
  if (e.ctrlKey && isLetter(e, releaseCtrlLetters)) return true;
  return false;
}

function carriesFiles(e: DragEvent): boolean {
  const types = e.dataTransfer?.types;
  return !!types && Array.from(types).includes('Files');
}

export function installHardening(options: { release: boolean }): () => void {
  const onContextMenu = (e: MouseEvent) => {
    const el = elementOf(e.target);
    if (!el || !el.closest(editableForMenu)) e.preventDefault();
  };
  const onWheel = (e: WheelEvent) => {
    if (e.ctrlKey) e.preventDefault();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (isBlockedKey(e, options.release)) e.preventDefault();
  };
  const onDrag = (e: DragEvent) => {
    if (isEditableTextField(e.target) && !carriesFiles(e)) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'none';
  };
  window.addEventListener('contextmenu', onContextMenu);
  window.addEventListener('wheel', onWheel, { passive: false });
  window.addEventListener('keydown', onKeyDown, { capture: true });
  window.addEventListener('dragover', onDrag);
  window.addEventListener('drop', onDrag);
  return () => {
    window.removeEventListener('contextmenu', onContextMenu);
    window.removeEventListener('wheel', onWheel);
    window.removeEventListener('keydown', onKeyDown, { capture: true });
    window.removeEventListener('dragover', onDrag);
    window.removeEventListener('drop', onDrag);
  };
}
