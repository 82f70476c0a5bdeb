// Reactions and sharing: what other features may use. The operations run against the page's
// API client and the web view's clipboard; `createReactions` builds the same over other
// endpoints (tests).
import { api } from '../../api/service';
import { siteOrigin } from '../../api/site';
import { createReactions } from './reactions';

export {
  followingOf,
  markOfRecord,
  reactionMarkOf,
  reactionMarks,
  useFollowing,
  useReactionMark,
  type Reactable,
  type ReactionMark,
} from './reaction-marks';
export { createReactions, type Notify, type ReactionEndpoints, type Reactions } from './reactions';
export { copiedText, shareFailedText, shareText, type Shareable } from './share';

const reactions = createReactions({
  endpoints: () => api,
  share: { origin: siteOrigin, writeText: (text) => navigator.clipboard.writeText(text) },
});

export const {
  setLiked,
  setDisliked,
  setFollowing,
  saveToLibrary,
  setPlaylistPrivate,
  shareEntity,
  publishAndShare,
  isSavingToLibrary,
  useIsSavingToLibrary,
} = reactions;

/** Empties marks, follows and withdrawn dislikes; the sign-out sequence calls it after raising the generation. */
export const resetReactions = reactions.reset;
