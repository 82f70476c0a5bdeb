// The shared core both pages load: bridge wrappers, errors, text helpers, toasts, hardening.
export * from './native';
export * from './errors';
export * from './text';
export * from './toast';
export { installHardening, isBlockedKey, isEditableTextField } from './harden';
