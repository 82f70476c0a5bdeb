// Work that must finish while the session being left can still speak to the service: the
// player's last statistics record, for one. The flows that leave the signed-in state (the
// user's sign-out, a switch of account) run these before they call logout or clear the tokens;
// the resets that follow the status change come too late, as the token is gone by then.

export type AccountLeaveHook = () => unknown;

const hooks = new Set<AccountLeaveHook>();

/** How long one hook may hold up a sign-out before it is given up. */
export const ACCOUNT_LEAVE_LIMIT_MS = 1000;

export const accountLeave = {
  /** Adds a hook; returns its removal. */
  register(hook: AccountLeaveHook): () => void {
    const entry: AccountLeaveHook = () => hook();
    hooks.add(entry);
    return () => {
      hooks.delete(entry);
    };
  },

  /**
   * Runs every hook at once and resolves when each has settled or run out of its time. Never
   * rejects: a failing or hanging hook must not keep the user signed in.
   */
  async run(limitMs = ACCOUNT_LEAVE_LIMIT_MS): Promise<void> {
    const limited = [...hooks].map((hook) => {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const timeout = new Promise<void>((resolve) => {
        timer = setTimeout(resolve, limitMs);
      });
      const work = Promise.resolve()
        .then(hook)
        .catch((err: unknown) => console.error('account leave hook failed', err));
      return Promise.race([work, timeout]).finally(() => clearTimeout(timer));
    });
    await Promise.all(limited);
  },
};
