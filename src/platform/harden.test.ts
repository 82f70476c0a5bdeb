// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { installHardening, isBlockedKey, isEditableTextField } from './harden';

const key = (k: string, code: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {}) => ({
  key: k,
  code,
  ctrlKey: !!mods.ctrl,
  shiftKey: !!mods.shift,
  altKey: !!mods.alt,
});

describe('isBlockedKey', () => {
  it.each([
    // always
    ['Alt+ArrowLeft', key('ArrowLeft', 'ArrowLeft', { alt: true }), false, true],
    ['Alt+ArrowRight', key('ArrowRight', 'ArrowRight', { alt: true }), false, true],
    ['F11', key('F11', 'F11'), false, true],
    ['Ctrl+=', key('=', 'Equal', { ctrl: true }), false, true],
    ['Ctrl++', key('+', 'Equal', { ctrl: true, shift: true }), false, true],
    ['Ctrl+-', key('-', 'Minus', { ctrl: true }), false, true],
    ['Ctrl+_', key('_', 'Minus', { ctrl: true, shift: true }), false, true],
    ['Ctrl+0', key('0', 'Digit0', { ctrl: true }), false, true],
    // release only
    ['F5', key('F5', 'F5'), true, true],
    ['F5 in development', key('F5', 'F5'), false, false],
    ['Shift+F12', key('F12', 'F12', { shift: true }), true, true],
    ['F7', key('F7', 'F7'), true, true],
    ['BrowserBack', key('BrowserBack', 'BrowserBack'), true, true],
    ['Ctrl+R', key('r', 'KeyR', { ctrl: true }), true, true],
    ['Ctrl+Shift+R', key('R', 'KeyR', { ctrl: true, shift: true }), true, true],
    ['Ctrl+P', key('p', 'KeyP', { ctrl: true }), true, true],
    ['Ctrl+F', key('f', 'KeyF', { ctrl: true }), true, true],
    ['Ctrl+Shift+I', key('I', 'KeyI', { ctrl: true, shift: true }), true, true],
    ['Ctrl+Shift+C', key('C', 'KeyC', { ctrl: true, shift: true }), true, true],
    // a Persian layout: the key text is the layout's own letter or digit
    ['Ctrl+R on Persian', key('ق', 'KeyR', { ctrl: true }), true, true],
    ['Ctrl+F on Persian', key('ب', 'KeyF', { ctrl: true }), true, true],
    ['Ctrl+Shift+I on Persian', key('ه', 'KeyI', { ctrl: true, shift: true }), true, true],
    ['Ctrl+0 on Persian', key('۰', 'Digit0', { ctrl: true }), false, true],
    ['Ctrl+numpad +', key('+', 'NumpadAdd', { ctrl: true }), false, true],
    ['Ctrl+C on Persian', key('ز', 'KeyC', { ctrl: true }), true, false],
    // a Latin layout that moves letters: Dvorak's R sits on the O key
    ['Ctrl+R on Dvorak', key('r', 'KeyO', { ctrl: true }), true, true],
    ['Ctrl+C on Dvorak', key('c', 'KeyI', { ctrl: true }), true, false],
    // left alone
    ['Ctrl+C', key('c', 'KeyC', { ctrl: true }), true, false],
    ['Ctrl+V', key('v', 'KeyV', { ctrl: true }), true, false],
    ['Space', key(' ', 'Space'), true, false],
    ['ArrowLeft', key('ArrowLeft', 'ArrowLeft'), true, false],
    ['plain 0', key('0', 'Digit0'), true, false],
  ])('%s', (_name, e, release, blocked) => {
    expect(isBlockedKey(e, release)).toBe(blocked);
  });
});

describe('isEditableTextField', () => {
  document.body.innerHTML = `
    <input id="plain"><input id="search" type="search"><input id="check" type="checkbox">
    <input id="off" disabled><input id="ro" readonly><textarea id="ta"></textarea>
    <div contenteditable="true"><span id="inner">x</span></div><div id="div"></div>`;
  it.each([
    ['plain', true],
    ['search', true],
    ['check', false],
    ['off', false],
    ['ro', false],
    ['ta', true],
    ['inner', true],
    ['div', false],
  ])('%s', (id, editable) => {
    expect(isEditableTextField(document.getElementById(id))).toBe(editable);
  });
  it('treats a target that is not an element as outside', () => {
    expect(isEditableTextField(window)).toBe(false);
    expect(isEditableTextField(null)).toBe(false);
  });
});

describe('installHardening', () => {
  it('cancels the menu outside fields and lets the event travel on; removes everything', () => {
    document.body.innerHTML = '<input id="f"><p id="p">x</p>';
    const stop = installHardening({ release: true });
    const fire = (id: string) => {
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      document.getElementById(id)!.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(fire('p')).toBe(true);
    expect(fire('f')).toBe(false);
    let seen = false;
    const onKey = () => (seen = true);
    window.addEventListener('keydown', onKey);
    const f5 = new KeyboardEvent('keydown', { key: 'F5', code: 'F5', bubbles: true, cancelable: true });
    document.body.dispatchEvent(f5);
    expect([f5.defaultPrevented, seen]).toEqual([true, true]);
    stop();
    window.removeEventListener('keydown', onKey);
    expect(fire('p')).toBe(false);
  });
});
