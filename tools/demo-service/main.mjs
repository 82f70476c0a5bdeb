#!/usr/bin/env node
// The demo service's command line:
//   node tools/demo-service/main.mjs [--data-dir DIR] [--otp CODE] [--ready-file FILE]
//        [--update-package FILE] [--update-version V] [--access-ttl SECONDS]
// On ready it prints one line to stdout, `demo-service ready {json}`, and writes the same JSON to
// --ready-file when given; everything else goes to stderr. SIGTERM and SIGINT stop it cleanly.

import { writeFile, rename } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startDemoService } from './lib/service.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

/** @param {string} message @returns {never} */
function usage(message) {
  process.stderr.write(`demo-service: ${message}\nusage: node tools/demo-service/main.mjs [--data-dir DIR] [--otp CODE] [--ready-file FILE] [--update-package FILE] [--update-version V] [--access-ttl SECONDS]\n`);
  process.exit(2);
}

let args;
try {
  args = parseArgs({
    options: {
      'data-dir': { type: 'string' },
      otp: { type: 'string' },
      'ready-file': { type: 'string' },
      'update-package': { type: 'string' },
      'update-version': { type: 'string' },
      'access-ttl': { type: 'string' },
    },
    strict: true,
  }).values;
} catch (e) {
  usage(/** @type {Error} */ (e).message);
}

const accessTtl = args['access-ttl'] !== undefined ? Number(args['access-ttl']) : undefined;
if (accessTtl !== undefined && !(Number.isInteger(accessTtl) && accessTtl > 0)) usage('--access-ttl takes whole seconds');
const version = args['update-version'];
if (version !== undefined && !/^\d+(\.\d+){0,3}$/.test(version)) usage('--update-version takes a version such as 1.0.2');

let service;
try {
  service = await startDemoService({
    dataDir: args['data-dir'] ?? join(root, 'build/demo'),
    otp: args.otp ?? process.env.DEMO_OTP,
    updatePackage: args['update-package'] ?? process.env.DEMO_UPDATE_PACKAGE,
    updateVersion: version,
    accessTtl,
  });
} catch (e) {
  process.stderr.write(`demo-service: ${/** @type {Error} */ (e).message}\n`);
  process.exit(1);
}

const json = JSON.stringify(service.info);
if (args['ready-file']) {
  // Written whole or not at all: a reader polling for the file never sees half of it.
  const file = resolve(args['ready-file']);
  await writeFile(`${file}.tmp`, json);
  await rename(`${file}.tmp`, file);
}
process.stdout.write(`demo-service ready ${json}\n`);

let stopping = false;
const stop = async () => {
  if (stopping) return;
  stopping = true;
  await service.close();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
