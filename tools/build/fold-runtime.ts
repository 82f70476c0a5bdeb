// The bundler puts its module helpers (CommonJS interop and the like) in a chunk of their
// own whenever more than one chunk needs them, and offers no option to place them. The page
// ships a fixed set of files, so this plugin folds that chunk into the shared core: the
// helpers become one object that the core exports, and every importer reads them from there.
import type { Plugin } from 'vite';

type Chunk = { type: 'chunk'; fileName: string; name: string; code: string };
type Asset = { type: 'asset'; fileName: string; source: string | Uint8Array };

const importFrom = (file: string) =>
  new RegExp(`import\\{([^}]*)\\}from"\\./${file.replace(/[.$]/g, '\\$&').split('/').pop()}";?`, 'g');

/** `a as b, c` → `a:b,c:c` (import specifiers as a destructuring pattern). */
function asPattern(specifiers: string): string {
  return specifiers
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean)
    .map((s) => {
      const [imported, local] = s.split(/\s+as\s+/);
      return `${imported}:${local ?? imported}`;
    })
    .join(',');
}

export function foldRuntimeChunk(hostName: string): Plugin {
  return {
    name: 'fold-runtime-chunk',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const items = Object.values(bundle) as Array<Chunk | Asset>;
      const runtime = items.find((c): c is Chunk => c.type === 'chunk' && c.name === 'rolldown-runtime');
      const host = items.find((c): c is Chunk => c.type === 'chunk' && c.name === hostName);
      if (!runtime || !host) return;
      const exportMatch = /export\s*\{([^}]*)\};?\s*$/.exec(runtime.code);
      if (!exportMatch) this.error('runtime chunk has no export list');
      const body = runtime.code.slice(0, exportMatch.index);
      const members = exportMatch[1]!
        .split(',')
        .map((s) => s.trim())
        .filter(Boolean)
        .map((s) => {
          const [local, exported] = s.split(/\s+as\s+/);
          return `${exported ?? local}:${local}`;
        })
        .join(',');
      const runtimeBase = runtime.fileName.split('/').pop()!;
      const hostBase = host.fileName.split('/').pop()!;
      const pattern = importFrom(runtime.fileName);

      host.code =
        `var __rt=(()=>{${body};return{${members}}})();` +
        host.code.replace(pattern, (_m, specs: string) => `var{${asPattern(specs)}}=__rt;`) +
        `export{__rt};`;
      for (const item of items) {
        if (item === host || item === runtime) continue;
        if (item.type === 'chunk') {
          item.code = item.code
            .replace(pattern, (_m, specs: string) => `import{__rt as __rt_}from"./${hostBase}";var{${asPattern(specs)}}=__rt_;`)
            .replaceAll(`"./${runtimeBase}"`, `"./${hostBase}"`);
        } else if (item.fileName.endsWith('.html') && typeof item.source === 'string') {
          item.source = item.source.replace(new RegExp(`\\s*<link rel="modulepreload"[^>]*${runtimeBase.replace('.', '\\.')}">`), '');
        }
      }
      delete bundle[runtime.fileName];
    },
  };
}
