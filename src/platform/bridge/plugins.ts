import { invoke, listen, type Unlisten } from './core';

/** The application's version text ("1.0.1"). */
export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

/** What the shell reports of the operating system (`window.__shell_os`, set before any script). */
export interface OsInfo {
  os_type?: string;
  platform?: string;
  family?: string;
  version?: string;
  arch?: string;
}

declare global {
  interface Window {
    __shell_os?: OsInfo;
  }
}

/** The shell's OS facts; empty outside the shell. */
export function osInfo(): OsInfo {
  const info = window.__shell_os;
  return info !== null && typeof info === 'object' ? info : {};
}

/** The operating system's locale as a BCP 47 tag, or null when it reports none. */
export function osLocale(): Promise<string | null> {
  return invoke<string | null>('plugin:os|locale');
}

/** Opens an address in the user's browser. */
export function openUrl(url: string): Promise<void> {
  return invoke('plugin:opener|open_url', { url });
}

/** Ends this process and starts the program again. */
export function restartApp(): Promise<void> {
  return invoke('plugin:process|restart');
}

/** The deep-link addresses the program was started with, or null. */
export function deepLinksAtStart(): Promise<string[] | null> {
  return invoke<string[] | null>('plugin:deep-link|get_current');
}

/** Deep links that arrive while the program runs (also those a second start hands over). */
export function onDeepLink(handler: (urls: string[]) => void): Promise<Unlisten> {
  return listen<string[]>('deep-link://new-url', handler);
}
