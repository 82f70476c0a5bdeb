// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { createHtmlAudioEngine } from './html-audio-engine';
import { silentMp3, warmUpAudio, type WarmUpHost } from './warm-up';

describe('the audio element engine', () => {
  it('reports a pending start position until the metadata is known, then moves there', () => {
    const audio = document.createElement('audio');
    const engine = createHtmlAudioEngine(audio);
    engine.load('http://media.test/a.mp3', 42);
    expect(engine.position()).toBe(42);
    audio.dispatchEvent(new Event('loadedmetadata'));
    expect(audio.currentTime).toBe(42);
  });

  it('forgets a pending start on a seek or a new load', () => {
    const audio = document.createElement('audio');
    const engine = createHtmlAudioEngine(audio);
    engine.load('http://media.test/a.mp3', 42);
    engine.load('http://media.test/b.mp3', 7);
    audio.dispatchEvent(new Event('loadedmetadata'));
    expect(audio.currentTime).toBe(7);
    engine.load('http://media.test/c.mp3', 30);
    engine.seek(3);
    audio.dispatchEvent(new Event('loadedmetadata'));
    expect(audio.currentTime).toBe(3);
  });

  it('loads a repeated address again but not a new one twice', () => {
    const audio = document.createElement('audio');
    const load = vi.spyOn(audio, 'load').mockImplementation(() => undefined);
    const engine = createHtmlAudioEngine(audio);
    engine.load('http://media.test/a.mp3');
    expect(load).not.toHaveBeenCalled();
    engine.load('http://media.test/a.mp3');
    expect(load).toHaveBeenCalledTimes(1);
  });
});

describe('the media warm-up', () => {
  function host() {
    const element = document.createElement('audio');
    vi.spyOn(element, 'load').mockImplementation(() => undefined);
    const timers: Array<{ fn: () => void; ms: number; cleared: boolean }> = [];
    const revoked: string[] = [];
    const blobs: Blob[] = [];
    const h: WarmUpHost = {
      createElement: () => element,
      createObjectURL: (b) => {
        blobs.push(b);
        return 'blob:warm';
      },
      revokeObjectURL: (url) => revoked.push(url),
      setTimeout: (fn, ms) => timers.push({ fn, ms, cleared: false }) - 1,
      clearTimeout: (i) => {
        const t = timers[i as number];
        if (t) t.cleared = true;
      },
    };
    return { h, element, timers, revoked, blobs };
  }

  it('loads twelve silent frames after a second without idle callbacks, never plays them, and lets go at the first answer', () => {
    const { h, element, timers, revoked, blobs } = host();
    const play = vi.spyOn(element, 'play');
    warmUpAudio(h);
    expect(timers.map((t) => t.ms)).toEqual([1000]);
    timers[0]!.fn();
    expect(blobs[0]?.type).toBe('audio/mpeg');
    expect(blobs[0]?.size).toBe(12 * 417);
    expect([...silentMp3().subarray(417, 421)]).toEqual([0xff, 0xfb, 0x90, 0xc0]);
    element.dispatchEvent(new Event('canplay'));
    element.dispatchEvent(new Event('error'));
    expect(revoked).toEqual(['blob:warm']);
    expect(element.getAttribute('src')).toBeNull();
    expect(timers[1]).toMatchObject({ ms: 5000, cleared: true });
    expect(play).not.toHaveBeenCalled();
  });

  it('lets go after 5 s when the element never answers', () => {
    const { h, timers, revoked } = host();
    warmUpAudio({ ...h, requestIdleCallback: (fn) => fn() });
    expect(timers.map((t) => t.ms)).toEqual([5000]);
    timers[0]!.fn();
    expect(revoked).toEqual(['blob:warm']);
  });
});
