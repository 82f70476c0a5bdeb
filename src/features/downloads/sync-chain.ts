// Coalescing of the syncs of one stored playlist. Edits made elsewhere (a rename, a removed
// track) each ask for a sync; syncs of one key never overlap, and a request that the running
// sync already covers (it was asked before that sync began fetching) adds nothing.

export interface SyncChains<H> {
  /** A page-wide increasing number; a request takes one before it starts its own work. */
  ticket(): number;
  /**
   * Asks for a sync of `key` with `header`. With none running, a chain starts; otherwise the
   * header replaces the pending one only when `ticket` is newer than the moment the running
   * sync began. Resolves with the chain's last sync's answer.
   */
  request(key: string, header: H, ticket: number): Promise<boolean>;
}

export function createSyncChains<H>(syncOnce: (key: string, header: H) => Promise<boolean>): SyncChains<H> {
  let counter = 0;
  const chains = new Map<string, { pending: H | undefined; began: number; done: Promise<boolean> }>();

  const ticket = () => ++counter;

  return {
    ticket,
    request(key, header, requestTicket) {
      const running = chains.get(key);
      if (running) {
        if (requestTicket > running.began) running.pending = header;
        return running.done;
      }
      const chain = { pending: header as H | undefined, began: 0, done: Promise.resolve(false) };
      chains.set(key, chain);
      chain.done = (async () => {
        let answer = false;
        try {
          while (chain.pending !== undefined) {
            const next = chain.pending;
            chain.pending = undefined;
            chain.began = ticket();
            answer = await syncOnce(key, next).catch(() => false);
          }
        } finally {
          chains.delete(key);
        }
        return answer;
      })();
      return chain.done;
    },
  };
}
