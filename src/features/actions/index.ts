// The item-actions module, loaded on first use so the main page starts without it.
export const actionsModule = 'actions';
