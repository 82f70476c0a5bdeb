// The installation's client id: "r.s", r a random whole number below 2^31 - 1 and s the
// session id when it was made, kept as bare text in the state file `analytics-client`.

export const CLIENT_STATE = 'analytics-client';

export interface ClientIdFiles {
  load(name: string): Promise<string | null>;
  save(name: string, text: string): Promise<unknown>;
}

/** A random whole number from 0 to 2,147,483,646 from the page's strong generator. */
export function randomClientPart(): number {
  const value = new Uint32Array(1);
  crypto.getRandomValues(value);
  return value[0]! % 2_147_483_647;
}

/**
 * The stored id unchanged, or a new one, written (a failed write is ignored) and used. A
 * failed read counts as none. Call once per page and keep the promise.
 */
export async function loadClientId(files: ClientIdFiles, sessionId: number, random: () => number = randomClientPart): Promise<string> {
  let stored: string | null = null;
  try {
    stored = await files.load(CLIENT_STATE);
  } catch {
    stored = null;
  }
  if (typeof stored === 'string' && stored !== '') return stored;
  const id = `${random()}.${sessionId}`;
  await files.save(CLIENT_STATE, id).catch(() => undefined);
  return id;
}
