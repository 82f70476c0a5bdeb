// The demo host names (all under the reserved .test domain) and what each one serves.
// setup.sh puts the same names into the leaf certificate; keep the two lists in step.

export const SITE = 'www.doderizirir.test';
export const STATIC = 'static.doderizirir.test';
export const MEDIA = 'media.dzmedia.test';
export const VIDEO_WWW = 'www.vidnama.test';
export const VIDEO_CDN = 'cdn1.vidnama-cdn.test';
export const COLLECTOR = 'collect.dzmetrics.test';

/** @type {Record<string, string>} host name → role */
export const HOSTS = {
  [SITE]: 'site: API under /api/v1, statistics, update manifest and package, site pages',
  [STATIC]: 'static content: covers and uploaded pictures',
  [MEDIA]: 'media CDN: track audio with byte ranges at expiring addresses',
  [VIDEO_WWW]: 'video platform: statistics under /external/visitpost/',
  [VIDEO_CDN]: 'video CDN: HLS renditions and short videos (MP4 with byte ranges)',
  [COLLECTOR]: 'analytics collector: /mp/collect',
};

export const origin = (/** @type {string} */ host) => `https://${host}`;
