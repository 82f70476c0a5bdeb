// The shared core: the modules that both pages load from one chunk of their own ("harden"),
// so that neither page repeats them. Listed one by one rather than by folder: a module that
// only the main page needs (a store of one of its features, a bridge wrapper of its own) must
// not ship to the mini page, and a module that both pages need must not be left to the
// bundler, which would put it in an extra chunk the shell does not embed.

/** Source modules, relative to src/; a name ending in "/" takes the whole folder. */
export const sharedCoreSources = [
  // the bridge to the shell: commands, events and the current window
  'platform/bridge/index.ts',
  'platform/bridge/core.ts',
  'platform/bridge/window.ts',
  // the native wrappers, errors, text helpers, toasts and the web-view hardening
  'platform/index.ts',
  'platform/native.ts',
  'platform/errors.ts',
  'platform/text.ts',
  'platform/toast.ts',
  'platform/harden.ts',
  // the settings store
  'store/settings.store.ts',
  // the queue model, which the mini page reads for the playing state
  'features/player/queue/index.ts',
  'features/player/queue/queue-model.ts',
  // the UI kit: every part of it is drawn by both windows, and the images it names (each only
  // an address in the script; left out, they land in the first page that uses one, which the
  // shared core would then import from)
  'ui/',
  'assets/images/',
] as const;

/** Packages that both pages run. */
export const sharedCorePackages = ['react', 'react-dom', 'scheduler', 'zustand'] as const;

/** Whether the module `id` (an absolute path as the bundler names it) belongs to the shared core. */
export function inSharedCore(id: string, srcRoot: string): boolean {
  const path = id.replace(/^\0/, '').split('?')[0]!.replaceAll('\\', '/');
  const modules = '/node_modules/';
  const at = path.lastIndexOf(modules);
  if (at >= 0) {
    const rest = path.slice(at + modules.length).split('/');
    const name = rest[0]!.startsWith('@') ? `${rest[0]}/${rest[1]}` : rest[0]!;
    return (sharedCorePackages as readonly string[]).includes(name);
  }
  const root = srcRoot.replaceAll('\\', '/').replace(/\/?$/, '/');
  if (!path.startsWith(root)) return false;
  const relative = path.slice(root.length);
  return sharedCoreSources.some((entry) => (entry.endsWith('/') ? relative.startsWith(entry) : relative === entry));
}
