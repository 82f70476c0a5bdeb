export {
  playerPort,
  playerPortFromStores,
  setPlayerPort,
  type PlayerPort,
  type PlayerPortState,
  type PlayerStores,
} from './player-port';
