// The main page's services for talking to the streaming service. The mini page has none.
export { accountGeneration } from './account-generation';
export { accountIdFromToken } from './account-id';
export { ACCOUNT_LEAVE_LIMIT_MS, accountLeave, type AccountLeaveHook } from './account-leave';
export { affectsLibraryLists, emitAppEvent, onAppEvent, type AppEvent, type AppEventListener } from './app-events';
export {
  ApiClient,
  MAX_RETRY_AFTER_S,
  readUpdateRequired,
  USER_AGENT,
  type ApiClientOptions,
  type ApiHandlers,
  type ApiPort,
  type FetchInit,
  type FetchLike,
  type FetchReply,
  type GetOptions,
  type PostOptions,
  type Query,
  type ReplyBody,
  type SignedOutReason,
  type TokenPort,
} from './client';
export { connectivity, useConnectivity, watchConnectivity, type ConnectivityWatcherOptions } from './connectivity';
export * from './endpoints';
export { checkId, InvalidIdError, isValidId, pathOf, type Id, type IdKind } from './ids';
export { paginateAll, repeatedPageText } from './paginate';
export type * from './records';
export { RequestGate, type RequestGateOptions } from './request-gate';
export { api, apiClient } from './service';
export { siteOrigin } from './site';
