import { images } from '../ui';

// A small heart drawing kept in the script itself, so the favourites screen needs no request.
const favorite =
  'data:image/svg+xml;base64,' +
  btoa(
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">' +
      '<stop offset="0" stop-color="#E64764"/><stop offset="1" stop-color="#75172D"/></linearGradient></defs>' +
      '<rect width="200" height="200" fill="url(#g)"/><path d="M100 150l-42-40a26 26 0 0 1 42-32a26 26 0 0 1 42 32z" fill="#fff"/></svg>',
  );

const sources = {
  favorite,
  offline: images.offline,
  success: images.success,
  update: images.update,
} as const;

export type IllustrationName = keyof typeof sources;

export function Illustration({ name }: { name: IllustrationName }) {
  return <img className={`illustration ${name}`} src={sources[name]} alt="" aria-hidden="true" draggable={false} />;
}
