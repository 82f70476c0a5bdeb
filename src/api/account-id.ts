// The account an access token was issued for, read from its payload without checking the
// signature: the service checks tokens; the page only needs to tell accounts apart.

function decodeBase64Url(part: string): string {
  const base64 = part.replace(/-/g, '+').replace(/_/g, '/');
  const padded = base64 + '='.repeat((4 - (base64.length % 4)) % 4);
  const binary = atob(padded);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

/**
 * The token's `user_id` claim as trimmed text, or null when the token has no readable payload
 * or the claim is neither a finite number nor a non-blank text. Never throws.
 */
export function accountIdFromToken(accessToken: unknown): string | null {
  if (typeof accessToken !== 'string') return null;
  const part = accessToken.split('.')[1];
  if (part === undefined) return null;
  try {
    const payload: unknown = JSON.parse(decodeBase64Url(part));
    if (payload === null || typeof payload !== 'object') return null;
    const id = (payload as { user_id?: unknown }).user_id;
    if (typeof id === 'number' && Number.isFinite(id)) return String(id).trim();
    if (typeof id === 'string' && id.trim() !== '') return id.trim();
    return null;
  } catch {
    return null;
  }
}
