// A counter that moves whenever the user leaves the signed-in state. Work started for one
// account captures it first and, after every wait, applies its result only while the captured
// value is still current, so late answers of a previous account are dropped.

let generation = 0;

export const accountGeneration = {
  /** The current value; 0 at start. */
  current(): number {
    return generation;
  },
  /** Whether a value captured earlier still names the current account. */
  isCurrent(captured: number): boolean {
    return captured === generation;
  },
  /** Moves the counter on. Only the app shell calls it, when the auth status leaves "signedIn". */
  raise(): number {
    generation += 1;
    return generation;
  },
};
