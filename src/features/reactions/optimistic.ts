// Optimistic operations: the views follow each press at once; the service's answers are
// settled only when the last running operation on the same thing has ended. Presses on one
// key are not queued; their calls run side by side. Entries are kept per account generation,
// so an answer for a previous account neither restores nor notifies.
import { accountGeneration } from '../../api/account-generation';
import { failureText } from '../../platform/errors';

interface Entry {
  pending: number;
  /** What the service last confirmed; at first the state read when the first operation began. */
  confirmed: unknown;
  refused: { error: unknown } | undefined;
}

export interface OptimisticOptions<S> {
  /** "react:track:5", "follow:7", "visibility:pl-1". */
  key: string;
  read: () => S;
  /**
   * Emits the optimistic change, calls the service, and on success gives the confirmed state as
   * a function of the previous confirmed one. `generation` is the account it runs for.
   */
  perform: (generation: number) => Promise<(confirmed: S) => S>;
  /** Brings every view back to `confirmed`. */
  restore: (confirmed: S) => void;
  notify: (text: string) => void;
}

export interface OptimisticEngine {
  run<S>(options: OptimisticOptions<S>): Promise<void>;
  /** Operations still running, for tests. */
  pendingCount(): number;
}

export function createOptimisticEngine(generation = accountGeneration): OptimisticEngine {
  const entries = new Map<string, Entry>();
  return {
    async run<S>({ key, read, perform, restore, notify }: OptimisticOptions<S>): Promise<void> {
      const g = generation.current();
      const slot = `${g}:${key}`;
      let entry = entries.get(slot);
      if (!entry) {
        entry = { pending: 0, confirmed: read(), refused: undefined };
        entries.set(slot, entry);
      }
      entry.pending += 1;
      try {
        const confirm = await perform(g);
        entry.confirmed = confirm(entry.confirmed as S);
      } catch (error) {
        // The first refusal is the one shown, even when later presses succeed.
        entry.refused ??= { error };
      } finally {
        entry.pending -= 1;
        if (entry.pending === 0) {
          entries.delete(slot);
          if (entry.refused && generation.isCurrent(g)) {
            restore(entry.confirmed as S);
            notify(failureText(entry.refused.error));
          }
        }
      }
    },
    pendingCount: () => [...entries.values()].reduce((n, e) => n + e.pending, 0),
  };
}
