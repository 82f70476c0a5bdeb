export {
  BRIDGE_UNAVAILABLE,
  emit,
  emitTo,
  installEventDelivery,
  invoke,
  listen,
  shellMeta,
  type EventHandler,
  type ListenOptions,
  type ShellMeta,
  type Unlisten,
} from './core';
export { currentWindow, ShellWindow, type WindowSize } from './window';
export { appVersion, deepLinksAtStart, onDeepLink, openUrl, osInfo, osLocale, restartApp, type OsInfo } from './plugins';
