// The page side of the shell bridge (docs/bridge.md). Nothing else in the front end touches
// window.webkit or the shell's globals.

interface IpcHandler {
  postMessage(message: string): Promise<unknown>;
}

export interface ShellEventMessage<T = unknown> {
  event: string;
  payload: T;
}

export interface ShellMeta {
  window: string;
  webview: string;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ipc?: IpcHandler } };
    __shell_event?: (message: ShellEventMessage) => void;
    __shell_meta?: ShellMeta;
  }
}

/** The rejection of every call made while the page runs outside the shell. */
export const BRIDGE_UNAVAILABLE = 'shell bridge unavailable';

function decodeReply(reply: unknown): { ok: true; value: unknown } | { ok: false; error: unknown } {
  let parsed: unknown = reply;
  if (typeof reply === 'string') {
    try {
      parsed = JSON.parse(reply);
    } catch {
      return { ok: false, error: `malformed reply from the shell: ${reply.slice(0, 80)}` };
    }
  }
  if (parsed !== null && typeof parsed === 'object') {
    if ('ok' in parsed) return { ok: true, value: (parsed as { ok: unknown }).ok };
    if ('err' in parsed) return { ok: false, error: (parsed as { err: unknown }).err };
  }
  return { ok: false, error: 'malformed reply from the shell' };
}

/**
 * Calls a native command with one JSON object of arguments. Resolves with the command's JSON
 * result (null when it has none); rejects with the command's own error value, which for the
 * application's commands is one text.
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const ipc = window.webkit?.messageHandlers?.ipc;
  if (!ipc) throw BRIDGE_UNAVAILABLE;
  const reply = decodeReply(await ipc.postMessage(JSON.stringify({ cmd, args })));
  if (!reply.ok) throw reply.error;
  return reply.value as T;
}

/** The labels of this page's window and web view, or "main" when the shell gave none. */
export function shellMeta(): ShellMeta {
  return window.__shell_meta ?? { window: 'main', webview: 'main' };
}

export type EventHandler<T> = (payload: T, event: string) => void;
export type Unlisten = () => void;

const handlers = new Map<string, Set<EventHandler<unknown>>>();

function dispatch(message: ShellEventMessage): void {
  const set = handlers.get(message?.event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(message.payload, message.event);
    } catch (err) {
      console.error(`listener of ${message.event} failed`, err);
    }
  }
}

/** Defines the delivery function once; the shell calls it for every event this page listens to. */
export function installEventDelivery(): void {
  if (window.__shell_event !== dispatch) window.__shell_event = dispatch;
}

export interface ListenOptions {
  /** Only events sent to this window label (emit_to); any sender otherwise. */
  target?: string;
}

/**
 * Listens to a named event. The handler is registered before the shell is asked, so an event
 * that races the listen reply is not lost. Resolves to a function that stops listening;
 * rejects (and registers nothing) when the shell refuses.
 */
export async function listen<T>(event: string, handler: EventHandler<T>, options: ListenOptions = {}): Promise<Unlisten> {
  installEventDelivery();
  const entry = handler as EventHandler<unknown>;
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(entry);
  const target = options.target ? { kind: 'AnyLabel', label: options.target } : { kind: 'Any' };
  let id: unknown;
  try {
    id = await invoke('plugin:event|listen', { event, target });
  } catch (err) {
    set.delete(entry);
    throw err;
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    handlers.get(event)?.delete(entry);
    invoke('plugin:event|unlisten', { event, id }).catch(() => undefined);
  };
}

/** Sends an event to every page that listens to it. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit', { event, payload: payload ?? null });
}

/** Sends an event to the pages of the window labelled `target`. */
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit_to', { target, event, payload: payload ?? null });
}
