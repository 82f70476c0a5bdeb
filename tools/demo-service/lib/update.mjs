// The update offered by the demo service: a package (given, or a small generated .tar.gz), its
// minisign signatures by the demo key and by another key, and the manifest in each variant the
// client must accept or refuse.

import { execFile } from 'node:child_process';
import { mkdir, readFile, writeFile, copyFile } from 'node:fs/promises';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';
import { SITE, origin } from './hosts.mjs';

const run = promisify(execFile);

export const UPDATE_VARIANTS = ['signed', 'unsigned', 'malformed', 'other-key', 'bad-signature', 'tampered'];
export const PLATFORMS = ['linux-x86_64', 'windows-x86'];

/**
 * @param {{dataDir: string, workDir: string, packageFile?: string}} o
 */
export function updateStore(o) {
  /** @type {Map<string, Promise<any>>} */
  const prepared = new Map();

  /** @param {string} version */
  async function prepare(version) {
    const dir = join(o.workDir, `update-${version}`);
    await mkdir(dir, { recursive: true });
    let name;
    if (o.packageFile) {
      name = basename(o.packageFile);
      await copyFile(o.packageFile, join(dir, name));
    } else {
      name = `doderizirir-${version}.tar.gz`;
      const root = join(dir, 'pkg', `doderizirir-${version}`);
      await mkdir(root, { recursive: true });
      await writeFile(join(root, 'VERSION'), `${version}\n`);
      await writeFile(join(root, 'README.txt'), `Demo update package, version ${version}.\n`);
      await run('tar', ['-czf', join(dir, name), '-C', join(dir, 'pkg'), `doderizirir-${version}`]);
    }
    const file = join(dir, name);
    const sign = async (/** @type {string} */ key, /** @type {string} */ out) => {
      await run('minisign', ['-S', '-s', join(o.dataDir, `${key}.key`), '-m', file, '-x', out]);
      return readFile(out, 'utf8');
    };
    const signed = await sign('updater', join(dir, `${name}.minisig`));
    const other = await sign('other', join(dir, `${name}.other.minisig`));
    const data = await readFile(file);
    // The same bytes with one flipped in the middle: the signature no longer fits.
    const tampered = Buffer.from(data);
    const mid = Math.floor(tampered.length / 2);
    tampered[mid] = /** @type {number} */ (tampered[mid]) ^ 0xff;
    return { version, name, file, data, tampered, signed, other, badSignature: corruptSignature(signed) };
  }

  return {
    /** @param {string} version */
    get(version) {
      let p = prepared.get(version);
      if (!p) {
        p = prepare(version);
        prepared.set(version, p);
        p.catch(() => prepared.delete(version));
      }
      return p;
    },

    /**
     * The manifest for a variant.
     * @param {string} version @param {string} variant
     */
    async manifest(version, variant) {
      const u = await this.get(version);
      const url = `${origin(SITE)}/windows/packages/${variant === 'tampered' ? 't/' : ''}${encodeURIComponent(u.name)}`;
      const sig = (/** @type {string} */ text) => Buffer.from(text, 'utf8').toString('base64');
      /** @type {Record<string, string|undefined>} */
      const signatures = {
        signed: sig(u.signed), tampered: sig(u.signed), 'other-key': sig(u.other),
        'bad-signature': sig(u.badSignature), malformed: 'bm90IGEgbWluaXNpZ24gc2lnbmF0dXJl!!', unsigned: undefined,
      };
      const signature = signatures[variant];
      return {
        version,
        notes: `نسخه ${version}: پخش پایدارتر و رفع اشکال‌ها`,
        pub_date: new Date(Date.UTC(2025, 0, 15)).toISOString(),
        platforms: Object.fromEntries(PLATFORMS.map((p) => [p, signature === undefined ? { url } : { signature, url }])),
      };
    },
  };
}

/**
 * A signature file whose signature bytes no longer match (key id and layout kept), so that only
 * the cryptographic check can refuse it.
 * @param {string} text
 */
function corruptSignature(text) {
  const lines = text.split('\n');
  const raw = Buffer.from(/** @type {string} */ (lines[1]), 'base64');
  raw[raw.length - 1] = /** @type {number} */ (raw[raw.length - 1]) ^ 0x01;
  lines[1] = raw.toString('base64');
  return lines.join('\n');
}
