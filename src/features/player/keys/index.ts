export {
  createPlayerShortcutHandler,
  installPlayerKeys,
  isTypingField,
  keyboardActivatable,
  mapPlayerKey,
  type PlayerAction,
  type PlayerKeyEvent,
  type PlayerKeyPorts,
} from './player-keys';
