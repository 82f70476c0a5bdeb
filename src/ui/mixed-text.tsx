import { Fragment } from 'react';
import { isLatinDominant } from '../platform/text';

const SEP = ' • ';

/** An artist or subtitle line: Latin pieces are marked English so they shape and space right. */
export function MixedText({ text }: { text: string }) {
  const pieces = text.split(SEP);
  if (pieces.length > 1 && pieces.every(isLatinDominant)) return <span lang="en">{text}</span>;
  return (
    <>
      {pieces.map((piece, i) => (
        <Fragment key={i}>
          {i > 0 && SEP}
          {isLatinDominant(piece) ? <span lang="en">{piece}</span> : piece}
        </Fragment>
      ))}
    </>
  );
}
