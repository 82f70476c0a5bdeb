// Constants the build puts into the pages from the chosen profile of native/config/build.json
// (tools/build/build-profile.ts).

/** The service's https origin, without a trailing slash. */
declare const __SITE_ORIGIN__: string;
