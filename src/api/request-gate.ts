// After a long quiet spell the access token has most likely expired. The first request then
// goes alone (it is the one that meets the 401 and refreshes) and the others wait for it, so
// that they follow with the new token instead of each refreshing; none waits more than the
// wait time.

export interface RequestGateOptions {
  /** Quiet time after which the next request leads; 30 minutes. */
  idleMs?: number;
  /** Longest wait behind a lead; 5 s. */
  waitMs?: number;
  now?: () => number;
}

export class RequestGate {
  readonly #idleMs: number;
  readonly #waitMs: number;
  readonly #now: () => number;
  #lastSuccess: number | undefined;
  #lead: Promise<unknown> | undefined;

  constructor(options: RequestGateOptions = {}) {
    this.#idleMs = options.idleMs ?? 1_800_000;
    this.#waitMs = options.waitMs ?? 5_000;
    this.#now = options.now ?? Date.now;
  }

  /** Runs the task when the gate lets it through; settles as the task does. */
  async run<T>(task: () => Promise<T>): Promise<T> {
    const arrived = this.#now();
    while (this.#lead) {
      const left = this.#waitMs - (this.#now() - arrived);
      if (left <= 0) break;
      await this.#settledOrAfter(this.#lead, left);
    }
    if (!this.#lead && (this.#lastSuccess === undefined || this.#now() - this.#lastSuccess >= this.#idleMs)) {
      return this.#runAsLead(task);
    }
    const value = await task();
    this.#lastSuccess = this.#now();
    return value;
  }

  async #runAsLead<T>(task: () => Promise<T>): Promise<T> {
    const lead = (async () => task())();
    this.#lead = lead;
    try {
      const value = await lead;
      this.#lastSuccess = this.#now();
      return value;
    } finally {
      if (this.#lead === lead) this.#lead = undefined;
    }
  }

  #settledOrAfter(lead: Promise<unknown>, ms: number): Promise<void> {
    return new Promise((resolve) => {
      const timer = setTimeout(resolve, ms);
      const done = () => {
        clearTimeout(timer);
        resolve();
      };
      lead.then(done, done);
    });
  }
}
