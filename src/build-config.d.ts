// Constants the build puts into the pages from the chosen profile of native/config/build.json
// (tools/build/build-profile.ts).

/** The service's https origin, without a trailing slash. */
declare const __SITE_ORIGIN__: string;

/**
 * The analytics collector's "/mp/collect" address and the stream's identifiers, or null when
 * the profile names no stream (nothing is then reported).
 */
declare const __ANALYTICS__: { collector: string; measurementId: string; apiSecret: string } | null;
