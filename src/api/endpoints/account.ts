// Sign-in, the signed-in account and this PC's registration.
import type { ApiPort } from '../client';
import type { Id } from '../ids';
import type { Artist, DeviceRecord, Paged, UserProfile } from '../records';
import { asPaged, isRecord, unexpectedAnswer } from '../shapes';
import { getOptions, nothing, type CallOptions } from './common';

/** The answer of "verify-otp", which completes a sign-in. */
export interface VerifyOtpAnswer {
  token: string;
  /** Absent when the service gave none. */
  refresh_token: string | null;
  user: UserProfile | null;
  /** Absent when the answer did not say. */
  has_liked_artists: boolean | undefined;
}

/** The answer of "user": the signed-in user's profile. */
export interface UserAnswer {
  user: UserProfile;
  has_liked_artists: boolean | undefined;
}

export interface ProfileUpdate {
  username: string;
  isPrivate: boolean;
  /** Only when a new picture was chosen. */
  image?: Blob;
}

const noRefresh = { timeoutMs: 5_000, refresh: false } as const;
const signIn = { anonymous: true, refresh: false } as const;

const likedArtists = (value: unknown): boolean | undefined => (typeof value === 'boolean' ? value : undefined);

/** "playlist_image_" + milliseconds + "." + the subtype of the file's type, "jpg" without one. */
export function profileImageName(type: string, now: number = Date.now()): string {
  const slash = type.indexOf('/');
  const subtype = slash >= 0 ? type.slice(slash + 1).trim() : '';
  return `playlist_image_${now}.${subtype || 'jpg'}`;
}

export function accountEndpoints(api: ApiPort) {
  return {
    /** Sends the one-time code to the (normalised) phone number. */
    login: (phoneNumber: string): Promise<void> => api.post('login', { phone_number: phoneNumber }, signIn).then(nothing),

    /** Checks the code; the answer must carry a token. */
    async verifyOtp(phoneNumber: string, otp: string): Promise<VerifyOtpAnswer> {
      const body = await api.post('verify-otp', { phone_number: phoneNumber, otp }, signIn);
      if (!isRecord(body) || typeof body.token !== 'string' || body.token === '') throw unexpectedAnswer(body);
      return {
        token: body.token,
        refresh_token: typeof body.refresh_token === 'string' && body.refresh_token !== '' ? body.refresh_token : null,
        user: isRecord(body.user) ? (body.user as UserProfile) : null,
        has_liked_artists: likedArtists(body.has_liked_artists),
      };
    },

    async user(options?: CallOptions): Promise<UserAnswer> {
      const body = await api.get('user', undefined, getOptions(options));
      if (!isRecord(body) || !isRecord(body.user)) throw unexpectedAnswer(body);
      return { user: body.user as UserProfile, has_liked_artists: likedArtists(body.has_liked_artists) };
    },

    /** The device record, the legacy device id while one is kept, and no push token. */
    updateDevice: (record: DeviceRecord, legacyDeviceId: string | null): Promise<void> =>
      api
        .post('user/device/update', { ...record, ...(legacyDeviceId !== null ? { device_id: legacyDeviceId } : {}), fcm_token: null })
        .then(nothing),

    claimDevice: (deviceId: string): Promise<void> => api.post('auth/claim-device', { device_id: deviceId, fcm_token: null }).then(nothing),

    logout: (): Promise<void> => api.post('logout', undefined, noRefresh).then(nothing),

    deleteDevice: (deviceId: string, refreshToken: string | null): Promise<void> =>
      api.post('user/device/delete', { device_id: deviceId, refresh_token: refreshToken }, noRefresh).then(nothing),

    updateProfile(update: ProfileUpdate, now: number = Date.now()): Promise<void> {
      const form = new FormData();
      form.append('username', update.username);
      form.append('is_private', update.isPrivate ? 'true' : 'false');
      if (update.image) form.append('image', update.image, profileImageName(update.image.type, now));
      return api.postForm('user/update', form).then(nothing);
    },

    updateTheme: (theme: string): Promise<void> => api.post('user/theme/update', { theme }).then(nothing),

    /** Pairs a TV with the five characters it shows. */
    verifyPairing: (userCode: string): Promise<void> => api.post('pair/verify', { user_code: userCode }).then(nothing),

    likeArtists: (ids: Id[]): Promise<void> => api.post('artists/like', { ids }).then(nothing),

    /** The onboarding grid of artists. */
    async artists(page: number, options?: CallOptions): Promise<Paged<Artist>> {
      return asPaged<Artist>(await api.get('artists', { page }, getOptions(options)));
    },
  };
}
