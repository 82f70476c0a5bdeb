import { invoke, listen, shellMeta, type Unlisten } from './core';

export interface WindowSize {
  width: number;
  height: number;
}

/**
 * The shell's window interface for one window, by label (this page's own by default). Each
 * operation resolves when the shell has done it and rejects with the shell's text.
 */
export class ShellWindow {
  constructor(readonly label: string) {}

  private call<T>(op: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${op}`, { label: this.label, ...args });
  }

  minimize(): Promise<void> {
    return this.call('minimize');
  }
  toggleMaximize(): Promise<void> {
    return this.call('toggle_maximize');
  }
  /** Asks to close: the shell sends `window://close-requested` and closes only on `destroy`. */
  close(): Promise<void> {
    return this.call('close');
  }
  hide(): Promise<void> {
    return this.call('hide');
  }
  show(): Promise<void> {
    return this.call('show');
  }
  setFocus(): Promise<void> {
    return this.call('set_focus');
  }
  destroy(): Promise<void> {
    return this.call('destroy');
  }
  isMaximized(): Promise<boolean> {
    return this.call('is_maximized');
  }
  isMinimized(): Promise<boolean> {
    return this.call('is_minimized');
  }
  isVisible(): Promise<boolean> {
    return this.call('is_visible');
  }
  onResized(handler: (size: WindowSize) => void): Promise<Unlisten> {
    return listen<WindowSize>('window://resized', handler, { target: this.label });
  }
  onCloseRequested(handler: () => void): Promise<Unlisten> {
    return listen('window://close-requested', () => handler(), { target: this.label });
  }
}

/** The window this page lives in. */
export function currentWindow(): ShellWindow {
  return new ShellWindow(shellMeta().window);
}
