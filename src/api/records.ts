// The service's records as the page relies on them. Records are kept as the service sends
// them: only the fields named here are typed, everything else passes through untouched.
import type { Id } from './ids';
import type { Paged } from './paginate';

export type { Paged };

export type EntityType = 'track' | 'album' | 'playlist' | 'artist' | 'user' | 'short';

interface ServiceRecord {
  id: Id;
  [field: string]: unknown;
}

export interface ArtistRef {
  id?: Id;
  name?: string;
  [field: string]: unknown;
}

export interface Track extends ServiceRecord {
  type: 'track';
  title?: string;
  image?: string | null;
  artists?: ArtistRef[];
  duration?: number;
  url?: string | null;
  stats_url?: string | null;
  album?: { id?: Id; title?: string; [field: string]: unknown } | null;
  liked?: boolean;
  disliked?: boolean;
  has_video?: boolean;
}

export interface Album extends ServiceRecord {
  type: 'album';
  title?: string;
  image?: string | null;
  artists?: ArtistRef[];
}

export interface PlaylistOwner {
  id?: Id;
  username?: string | null;
  name?: string | null;
  image?: string | null;
  [field: string]: unknown;
}

export interface Playlist extends ServiceRecord {
  type: 'playlist';
  title?: string;
  description?: string | null;
  image?: string | null;
  is_private?: boolean;
  is_curated?: boolean;
  user?: PlaylistOwner | null;
  tracks_count?: number;
  likes_count?: number;
}

export interface Artist extends ServiceRecord {
  type: 'artist';
  name?: string;
  image?: string | null;
}

export interface CatalogueUser extends ServiceRecord {
  type: 'user';
  username?: string | null;
  name?: string | null;
  image?: string | null;
}

export interface Short extends ServiceRecord {
  type: 'short';
  liked?: boolean;
  likes_count?: number;
}

/** A catalogue record; its in-app address is "/" + type + "/" + id. */
export type CatalogueEntity = Track | Album | Playlist | Artist | CatalogueUser | Short;

/** The signed-in user's profile ("user", "verify-otp"). */
export interface UserProfile {
  id?: Id;
  username?: string | null;
  name?: string | null;
  image?: string | null;
  is_private?: boolean;
  theme?: unknown;
  [field: string]: unknown;
}

export interface Category {
  id: Id;
  title?: string;
  image?: string | null;
  [field: string]: unknown;
}

export interface Notice {
  id: Id;
  title?: string;
  body?: string | null;
  image?: string | null;
  created_at?: string;
  read?: boolean;
  action_url?: string | null;
  entity_type?: string | null;
  entity_id?: Id | null;
  [field: string]: unknown;
}

export interface NoticePreference {
  key?: string;
  title?: string;
  description?: string;
  enabled?: boolean;
  [field: string]: unknown;
}

export interface QuietHours {
  enabled: boolean;
  /** "HH:MM" */
  from: string;
  to: string;
  /** An IANA time-zone name. */
  timezone: string;
}

export interface NotificationPreferences {
  master?: { title?: string; description?: string; enabled?: boolean; [field: string]: unknown };
  categories?: NoticePreference[];
  quiet_hours?: (Partial<QuietHours> & { title?: string; description?: string; [field: string]: unknown }) | null;
  [field: string]: unknown;
}

/** An entry of `release_notes` as sent; the updates screen picks the usable ones. */
export interface ReleaseNoteEntry {
  version?: unknown;
  notes?: unknown;
  [field: string]: unknown;
}

/** The device record of this PC (its keys and their order are built by the sign-in flow). */
export type DeviceRecord = Record<string, string>;
