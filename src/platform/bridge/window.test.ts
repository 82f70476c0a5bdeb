// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { appVersion, currentWindow, openUrl, ShellWindow } from '.';

const posted: Array<{ cmd: string; args: Record<string, unknown> }> = [];
function installIpc() {
  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          posted.push(JSON.parse(text));
          return JSON.stringify({ ok: text.includes('is_maximized') ? true : null });
        },
      },
    },
  };
}
afterEach(() => {
  delete window.webkit;
  delete window.__shell_meta;
  posted.length = 0;
});

describe('shell window and plugins', () => {
  it('addresses this page’s window by the label the shell gave it', async () => {
    installIpc();
    window.__shell_meta = { window: 'mini', webview: 'mini' };
    const win = currentWindow();
    expect(win.label).toBe('mini');
    await win.minimize();
    await expect(win.isMaximized()).resolves.toBe(true);
    await new ShellWindow('main').destroy();
    expect(posted).toEqual([
      { cmd: 'plugin:window|minimize', args: { label: 'mini' } },
      { cmd: 'plugin:window|is_maximized', args: { label: 'mini' } },
      { cmd: 'plugin:window|destroy', args: { label: 'main' } },
    ]);
  });

  it('calls the plugins by their command names', async () => {
    installIpc();
    await appVersion();
    await openUrl('https://example.test/');
    expect(posted).toEqual([
      { cmd: 'plugin:app|version', args: {} },
      { cmd: 'plugin:opener|open_url', args: { url: 'https://example.test/' } },
    ]);
  });
});
