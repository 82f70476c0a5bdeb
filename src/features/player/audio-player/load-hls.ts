// The HLS client is large and only music videos and shorts need it: load it on first use.
export function loadHls(): Promise<typeof import('hls.js').default> {
  return import('hls.js').then((m) => m.default);
}
