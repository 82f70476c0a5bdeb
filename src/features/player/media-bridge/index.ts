export {
  bridgeMediaControls,
  IDLE_MEDIA_STATE,
  JUMP_SEC,
  mediaStateOf,
  RESEND_AFTER_MS,
  runMediaAction,
  type MediaBridgeOptions,
} from './media-bridge';
