// The player's surfaces in the main window: the playbar's three parts and the side panel's
// now-playing tab. Main page only.
import './playbar.css';

export { formatClock, volumeIcon } from './format';
export { NowPlayingBar, PlaybarExtras, TransportControls } from './playbar';
export { NowPlayingPanel } from './now-playing-panel';
export { LikeButton } from './like-button';
export { ArtistCard } from './artist-card';
export { PlayerContext, playerTargets, setPlayerTargets, usePlayerStores, type PlayerTargets } from './player-context';
