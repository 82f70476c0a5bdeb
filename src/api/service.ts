// The page's one API client, wired to the shell: its HTTP client for pages (never the web
// view's own network stack), the token commands, the app version, and the connectivity store.
import { fetch as shellFetch } from '../platform/bridge/http';
import { appVersion } from '../platform/bridge/plugins';
import { tokenStore } from '../platform/native';
import { ApiClient } from './client';
import { connectivity } from './connectivity';
import { createEndpoints } from './endpoints';
import { siteOrigin } from './site';

export const apiClient = new ApiClient({
  siteOrigin,
  fetch: (input, init) => shellFetch(input, init),
  tokens: tokenStore,
  appVersion,
  onTransport: connectivity.setOnline,
});

/** Every endpoint over the shared client. */
export const api = createEndpoints(apiClient);
