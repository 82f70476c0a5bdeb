/** The service's site origin, from the build profile; the API lives under its "/api/v1". */
export const siteOrigin: string = __SITE_ORIGIN__;
