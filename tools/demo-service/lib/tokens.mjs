// Access tokens shaped like JWTs (HS256 over the service secret) and opaque refresh tokens.
// The access token's payload carries `user_id`, which the client reads for its account id;
// the server itself trusts only `sub`, so the variants of `user_id` (as text, missing) change
// nothing on this side.

import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';

const ROTATION_GRACE_MS = 30_000;

const b64url = (/** @type {Buffer|string} */ data) => Buffer.from(data).toString('base64url');

export class TokenIssuer {
  /** @param {Buffer|string} secret */
  constructor(secret) {
    this.secret = secret;
    /** @type {Map<string, {userId: number, family: string, expiresAt: number, rotatedAt?: number}>} */
    this.refresh = new Map();
    /** refresh families ended by logout or reuse. */
    this.revokedFamilies = new Set();
    /** access token ids ended by logout. */
    this.revokedAccess = new Set();
  }

  /** @param {string} text */
  sign(text) {
    return createHmac('sha256', this.secret).update(text).digest('base64url');
  }

  /**
   * @param {number} userId
   * @param {{ttlSeconds: number, userIdClaim: 'number'|'text'|'missing', family: string}} o
   */
  access(userId, o) {
    const now = Math.floor(Date.now() / 1000);
    /** @type {Record<string, unknown>} */
    const payload = { sub: String(userId), iat: now, exp: now + o.ttlSeconds, jti: randomBytes(8).toString('hex'), fam: o.family };
    if (o.userIdClaim === 'number') payload.user_id = userId;
    else if (o.userIdClaim === 'text') payload.user_id = String(userId);
    const head = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' })) + '.' + b64url(JSON.stringify(payload));
    return head + '.' + this.sign(head);
  }

  /**
   * @param {string|undefined} token
   * @returns {{userId: number, jti: string, family: string} | {error: 'missing'|'invalid'|'expired'|'revoked'}}
   */
  verifyAccess(token) {
    if (!token) return { error: 'missing' };
    const parts = token.split('.');
    if (parts.length !== 3) return { error: 'invalid' };
    const want = Buffer.from(this.sign(`${parts[0]}.${parts[1]}`));
    const got = Buffer.from(/** @type {string} */ (parts[2]));
    if (want.length !== got.length || !timingSafeEqual(want, got)) return { error: 'invalid' };
    let payload;
    try {
      payload = JSON.parse(Buffer.from(/** @type {string} */ (parts[1]), 'base64url').toString('utf8'));
    } catch {
      return { error: 'invalid' };
    }
    if (typeof payload.exp !== 'number' || payload.exp * 1000 <= Date.now()) return { error: 'expired' };
    if (this.revokedAccess.has(payload.jti) || this.revokedFamilies.has(payload.fam)) return { error: 'revoked' };
    return { userId: Number(payload.sub), jti: payload.jti, family: payload.fam };
  }

  /** @param {number} userId @param {string} [family] */
  issueRefresh(userId, family = randomBytes(6).toString('hex')) {
    const token = `rt_${randomBytes(24).toString('base64url')}`;
    this.refresh.set(token, { userId, family, expiresAt: Date.now() + 30 * 86_400_000 });
    return { token, family };
  }

  /**
   * Checks a refresh token; `consume` rotates it away. A rotated token stays good for a short
   * grace time, so that a client whose answer was lost on the way (a time-out, a dropped
   * connection) and who asks again with the same token is not signed out for it.
   * @param {string} token
   * @param {boolean} consume
   */
  useRefresh(token, consume) {
    const entry = this.refresh.get(token);
    if (!entry) return null;
    const now = Date.now();
    if (entry.expiresAt <= now || this.revokedFamilies.has(entry.family) ||
        (entry.rotatedAt !== undefined && now - entry.rotatedAt > ROTATION_GRACE_MS)) {
      this.refresh.delete(token);
      return null;
    }
    if (consume && entry.rotatedAt === undefined) entry.rotatedAt = now;
    return entry;
  }

  /** Ends the family of an access token (logout). @param {string} family @param {string} jti */
  revoke(family, jti) {
    this.revokedFamilies.add(family);
    this.revokedAccess.add(jti);
  }

  reset() {
    this.refresh.clear();
    this.revokedFamilies.clear();
    this.revokedAccess.clear();
  }
}
