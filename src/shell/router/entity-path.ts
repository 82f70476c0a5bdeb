// In-app addresses of catalogue entities: "/" + type + "/" + id.

export const entityRouteTypes = ['artist', 'album', 'track', 'playlist', 'user'] as const;
export type EntityRouteType = (typeof entityRouteTypes)[number];

const isEntityRouteType = (value: string): value is EntityRouteType => (entityRouteTypes as readonly string[]).includes(value);

/** The in-app address of an entity record; shorts have none (they open in the shorts viewer). */
export function entityPath(entity: { type?: unknown; id?: unknown }): string | null {
  if (typeof entity.type !== 'string' || !isEntityRouteType(entity.type)) return null;
  if ((typeof entity.id !== 'string' || entity.id === '') && typeof entity.id !== 'number') return null;
  return `/${entity.type}/${entity.id}`;
}

function entityOf(path: string): { type: EntityRouteType; id: string } | null {
  const pathname = path.split(/[?#]/, 1)[0]!;
  const segments = pathname.split('/').filter((s) => s !== '');
  if (segments.length !== 2) return null;
  const [type, segment] = segments as [string, string];
  if (!isEntityRouteType(type)) return null;
  // Playlist and user ids are whole segments; the others may carry "-" and a readable slug.
  const id = type === 'playlist' || type === 'user' ? segment : segment.split('-', 1)[0]!;
  return { type, id };
}

/** Whether two addresses show the same entity page (a slug after the id does not count). */
export function sameEntityPath(a: string, b: string): boolean {
  const x = entityOf(a);
  const y = entityOf(b);
  return x !== null && y !== null && x.type === y.type && x.id === y.id;
}
