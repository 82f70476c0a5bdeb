import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { accountGeneration } from '../../api/account-generation';
import { onAppEvent, type AppEvent } from '../../api/app-events';
import { ApiError, NetworkError } from '../../platform/errors';
import { offlineText } from '../../platform/text';
import { linkHash, seenLinkMark } from '../catalogue/copied-link-seen';
import { reactionMarkOf } from './reaction-marks';
import { createReactions, type ReactionEndpoints } from './reactions';
import { copiedText, shareFailedText } from './share';

// A service whose calls each wait for the test to answer them, in any order.
function deferredService() {
  const calls: Array<{ name: string; args: unknown[]; resolve: () => void; reject: (e: unknown) => void }> = [];
  const call =
    (name: string) =>
    (...args: unknown[]) =>
      new Promise<never>((resolve, reject) => {
        calls.push({ name, args, resolve: () => (resolve as (v?: unknown) => void)(), reject });
      });
  const endpoints: ReactionEndpoints = {
    library: {
      react: call('react'),
      addToLibrary: call('addToLibrary'),
      makePlaylistPrivate: call('private'),
      makePlaylistPublic: call('public'),
    },
    catalogue: { follow: call('follow'), unfollow: call('unfollow') },
  };
  return { endpoints, calls };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

let events: AppEvent[];
let stop: () => void;
let service: ReturnType<typeof deferredService>;
let reactions: ReturnType<typeof createReactions>;
let writeText: ReturnType<typeof vi.fn<(text: string) => Promise<void>>>;
const notify = vi.fn();

const describeEvent = (e: AppEvent): string => (e.kind === 'synced' ? `synced(${describeEvent(e.cause)})` : e.kind);

beforeEach(() => {
  events = [];
  stop = onAppEvent((e) => events.push(e));
  service = deferredService();
  writeText = vi.fn(async (_text: string) => undefined);
  reactions = createReactions({ endpoints: () => service.endpoints, share: { origin: 'https://www.site.test', writeText } });
  notify.mockReset();
});

afterEach(() => {
  stop();
  reactions.reset();
});

const track = { type: 'track', id: 5 } as const;

describe('likes and dislikes', () => {
  it('shows a like at once and announces it as made, then as synced', async () => {
    const done = reactions.setLiked(track, true, notify);
    expect(reactionMarkOf(track)).toEqual({ liked: true, disliked: false });
    expect(service.calls.map((c) => [c.name, ...c.args])).toEqual([['react', 'track', 5, 'like']]);
    service.calls[0]!.resolve();
    await done;
    expect(events.map(describeEvent)).toEqual(['like', 'synced(like)']);
    expect(notify).not.toHaveBeenCalled();
  });

  it('rolls a refused like back exactly once, however many presses overlapped', async () => {
    const presses = [reactions.setLiked(track, true, notify), reactions.setLiked(track, false, notify), reactions.setLiked(track, true, notify)];
    expect(reactionMarkOf(track).liked).toBe(true);
    const refusal = new ApiError({ status: 500, body: { message: 'سرویس در دسترس نیست' } });
    for (const c of service.calls) c.reject(refusal);
    await Promise.all(presses);
    expect(reactionMarkOf(track)).toEqual({ liked: false, disliked: false });
    expect(events.map(describeEvent)).toEqual(['like', 'unlike', 'like', 'unlike']);
    expect(notify.mock.calls).toEqual([['سرویس در دسترس نیست']]);
  });

  it('ends at the confirmed state when a middle press fails and the last succeeds', async () => {
    const presses = [reactions.setLiked(track, true, notify), reactions.setLiked(track, false, notify), reactions.setLiked(track, true, notify)];
    const [first, second, third] = service.calls;
    first!.resolve();
    await flush();
    second!.reject(new NetworkError());
    await flush();
    expect(notify).not.toHaveBeenCalled(); // the third is still running
    third!.resolve();
    await Promise.all(presses);
    expect(reactionMarkOf(track).liked).toBe(true);
    // No restoring event: the heart already shows the confirmed state.
    expect(events.map(describeEvent)).toEqual(['like', 'unlike', 'like', 'synced(like)', 'synced(like)']);
    expect(notify.mock.calls).toEqual([[offlineText]]);
  });

  it('takes a 400 as "already so" and keeps the like', async () => {
    const done = reactions.setLiked(track, true, notify);
    service.calls[0]!.reject(new ApiError({ status: 400 }));
    await done;
    expect(reactionMarkOf(track).liked).toBe(true);
    expect(events.map(describeEvent)).toEqual(['like', 'synced(like)']);
    expect(notify).not.toHaveBeenCalled();
  });

  it('withdraws a record’s contradictory dislike once before the first like or dislike', async () => {
    const both = { type: 'track', id: 7, liked: true, disliked: true } as const;
    expect(reactionMarkOf(both)).toEqual({ liked: true, disliked: false });
    const first = reactions.setLiked(both, true, notify);
    expect(service.calls.map((c) => c.args[2])).toEqual(['undislike']);
    service.calls[0]!.resolve();
    await flush();
    expect(service.calls.map((c) => c.args[2])).toEqual(['undislike', 'like']);
    service.calls[1]!.resolve();
    await first;
    const second = reactions.setDisliked(both, true, notify);
    expect(service.calls.map((c) => c.args[2])).toEqual(['undislike', 'like', 'dislike']);
    service.calls[2]!.resolve();
    await second;
    expect(reactionMarkOf(both)).toEqual({ liked: false, disliked: true });
  });

  it('restores neither marks nor messages for an answer that arrives after sign-out', async () => {
    const done = reactions.setLiked(track, true, notify);
    accountGeneration.raise();
    reactions.reset();
    service.calls[0]!.reject(new NetworkError());
    await done;
    expect(events.map(describeEvent)).toEqual(['like']);
    expect(reactionMarkOf(track).liked).toBe(false);
    expect(notify).not.toHaveBeenCalled();
  });
});

describe('follows and visibility', () => {
  it('tells the profile to leave when the user is gone, then restores and notifies', async () => {
    const done = reactions.setFollowing('2001', true, notify);
    service.calls[0]!.reject(new ApiError({ status: 404 }));
    await done;
    expect(events.map((e) => `${e.kind}`)).toEqual(['follow', 'user-unavailable', 'unfollow']);
    expect(notify).toHaveBeenCalledTimes(1);
  });

  it('shows a playlist private at once and public again when offline', async () => {
    const done = reactions.setPlaylistPrivate({ id: 'pl-51' }, true, notify);
    expect(events.map(describeEvent)).toEqual(['playlist-private']);
    service.calls[0]!.reject(new NetworkError());
    await done;
    expect(events.map(describeEvent)).toEqual(['playlist-private', 'playlist-public']);
    expect(notify.mock.calls).toEqual([[offlineText]]);
  });

  it('does not take a 400 on visibility as success', async () => {
    const done = reactions.setPlaylistPrivate({ id: 'pl-51' }, true, notify);
    service.calls[0]!.reject(new ApiError({ status: 400 }));
    await done;
    expect(events.at(-1)).toEqual({ kind: 'playlist-public', id: 'pl-51' });
  });
});

describe('saving to the library', () => {
  it('announces the save only after the answer and marks the playlist saving meanwhile', async () => {
    const done = reactions.saveToLibrary({ id: 'pl-3' }, accountGeneration.current());
    expect(reactions.isSavingToLibrary('pl-3')).toBe(true);
    expect(events).toEqual([]);
    service.calls[0]!.resolve();
    await done;
    expect(reactions.isSavingToLibrary('pl-3')).toBe(false);
    expect(events.map(describeEvent)).toEqual(['like', 'synced(like)', 'playlist-created']);
  });

  it('passes a failure on and clears the saving mark', async () => {
    const done = reactions.saveToLibrary({ id: 'pl-3' }, accountGeneration.current());
    service.calls[0]!.reject(new ApiError({ status: 500 }));
    await expect(done).rejects.toBeInstanceOf(ApiError);
    expect(reactions.isSavingToLibrary('pl-3')).toBe(false);
    expect(events).toEqual([]);
  });
});

describe('sharing', () => {
  it('copies the link with the slug and the product line, marked as seen', async () => {
    await reactions.shareEntity({ type: 'album', id: 12, slug: 'night-drive' }, notify);
    const text = 'https://www.site.test/albums/12-night-drive \n rizav uvaro، دنیای موسیقی!';
    expect(writeText).toHaveBeenCalledWith(text);
    expect(seenLinkMark()).toBe(linkHash(text));
    expect(notify.mock.calls).toEqual([[copiedText]]);
  });

  it.each([
    ['a refused clipboard', { type: 'track', id: 1 }, (): Promise<void> => Promise.reject(new Error('denied'))],
    ['an id that makes no link', { type: 'track', id: '../x' }, async (): Promise<void> => undefined],
  ] as const)('only notifies after %s', async (_, entity, write) => {
    writeText.mockImplementation(write);
    await reactions.shareEntity(entity, notify);
    expect(notify.mock.calls).toEqual([[shareFailedText]]);
  });

  it('publishes before sharing, and shares nothing when publishing fails', async () => {
    const done = reactions.publishAndShare({ id: 'pl-54' }, notify);
    service.calls[0]!.resolve();
    await done;
    expect(events.map(describeEvent)).toEqual(['playlist-public', 'synced(playlist-public)']);
    expect(writeText).toHaveBeenCalledWith(expect.stringMatching(/^https:\/\/www\.site\.test\/playlists\/pl-54 \n/));

    writeText.mockClear();
    const failing = reactions.publishAndShare({ id: 'pl-54' }, notify);
    service.calls[1]!.reject(new NetworkError());
    await expect(failing).rejects.toBeInstanceOf(NetworkError);
    expect(writeText).not.toHaveBeenCalled();
  });
});
