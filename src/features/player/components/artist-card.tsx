// One card for all of the current track's artists: the selected artist's photo, name and bio,
// with arrows and dots to move between them when there are several.
import { useQueries } from '@tanstack/react-query';
import { useState } from 'react';
import { api, type Artist } from '../../../api';
import { openEntityPath } from '../../../shell/app-navigation';
import { Artwork, Icon } from '../../../ui';
import type { QueueArtist } from '../queue';
import { LikeButton } from './like-button';

type ArtistDetails = Artist & { bio?: string | null; liked?: boolean };

export function ArtistCard({ artists }: { artists: readonly QueueArtist[] }) {
  const [selected, setSelected] = useState(0);
  const details = useQueries({
    queries: artists.map((a) => ({
      queryKey: ['artist', a.id],
      queryFn: ({ signal }: { signal: AbortSignal }) => api.catalogue.artist(a.id, { signal }) as Promise<ArtistDetails>,
    })),
  });
  if (artists.length === 0) return null;
  const count = artists.length;
  const index = ((selected % count) + count) % count;
  const artist = artists[index]!;
  const info = details[index]?.data;
  const several = count > 1;
  const bio = info?.bio?.trim() ?? '';
  const open = () => openEntityPath(`/artist/${artist.id}`);
  return (
    <div className={`artist-card${several ? ' several' : ''}`}>
      <div className="artist-card-photo">
        <button type="button" className="artist-card-img-btn" aria-hidden="true" tabIndex={-1} onClick={open}>
          <Artwork className="artist-card-img" src={info?.image} person />
        </button>
        <div className="artist-card-head">
          <button type="button" className="artist-card-name" onClick={open}>
            {info?.name || artist.name}
          </button>
          <LikeButton liked={info?.liked === true} />
        </div>
        {several && (
          <>
            <button type="button" className="artist-card-arrow prev" aria-label="هنرمند قبلی" onClick={() => setSelected(index - 1)}>
              <Icon name="chevron-rt" size={16} />
            </button>
            <button type="button" className="artist-card-arrow next" aria-label="هنرمند بعدی" onClick={() => setSelected(index + 1)}>
              <Icon name="chevron-lt" size={16} />
            </button>
          </>
        )}
      </div>
      {(bio !== '' || several) && <p className="artist-card-bio">{bio}</p>}
      {several && (
        <div className="artist-card-dots">
          {artists.map((a, i) => (
            <button
              key={a.id}
              type="button"
              className={i === index ? 'on' : undefined}
              aria-label={details[i]?.data?.name || a.name}
              aria-current={i === index ? 'true' : undefined}
              onClick={() => setSelected(i)}
            />
          ))}
        </div>
      )}
    </div>
  );
}
