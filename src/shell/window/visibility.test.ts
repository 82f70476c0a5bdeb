// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installEventDelivery } from '../../platform/bridge';
import { markHiddenByApp, watchWindowVisibility } from './visibility';

let visible: boolean;
let minimised: boolean;
let resized: (() => void) | undefined;
let docState: DocumentVisibilityState;
let stop: () => void;

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const hidden = () => document.documentElement.getAttribute('data-hidden');
const deliver = (event: string) => window.__shell_event?.({ event, payload: null });
function setDocument(state: DocumentVisibilityState) {
  docState = state;
  document.dispatchEvent(new Event('visibilitychange'));
}

beforeEach(async () => {
  visible = true;
  minimised = false;
  docState = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => docState });
  window.webkit = { messageHandlers: { ipc: { postMessage: async () => JSON.stringify({ ok: 1 }) } } };
  installEventDelivery();
});
afterEach(() => {
  stop();
  delete window.webkit;
  document.documentElement.removeAttribute('data-hidden');
});

async function start() {
  stop = watchWindowVisibility({
    isVisible: async () => visible,
    isMinimized: async () => minimised,
    onResized: async (handler) => {
      resized = handler;
      return () => (resized = undefined);
    },
  });
  await flush();
}

describe('window visibility', () => {
  it('keeps a window started out of sight paused until it is first shown', async () => {
    visible = false;
    await start();
    expect(hidden()).toBe('true');
    deliver('window://shown');
    await flush();
    expect(hidden()).toBeNull();
  });

  it('follows a hide to the tray, a minimise and the document', async () => {
    await start();
    expect(hidden()).toBeNull();
    markHiddenByApp();
    expect(hidden()).toBe('true');
    deliver('window://shown');
    await flush();
    expect(hidden()).toBeNull();

    minimised = true;
    resized?.();
    await flush();
    expect(hidden()).toBe('true');
    minimised = false;
    resized?.();
    await flush();
    expect(hidden()).toBeNull();

    setDocument('hidden');
    expect(hidden()).toBe('true');
    setDocument('visible');
    expect(hidden()).toBeNull();
  });

  it('clears the hide once the document is visible again (a minimise in place of the hide)', async () => {
    await start();
    markHiddenByApp();
    setDocument('hidden');
    setDocument('visible');
    expect(hidden()).toBeNull();
  });
});
