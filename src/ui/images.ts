// The app's screen images, by role. Importing them here makes the build emit each file.
import logoNight from '../assets/images/logo-night@2x.png';
import logoTypo from '../assets/images/logo-typo.png';
import logoTypoNight from '../assets/images/logo-typo-night.png';
import logoPlaceholder from '../assets/images/logo-placeholder.png';
import loginArtists from '../assets/images/login-artists.webp';
import offline from '../assets/images/offline.png';
import success from '../assets/images/success.png';
import update from '../assets/images/update.png';

export const images = { logoNight, logoTypo, logoTypoNight, logoPlaceholder, loginArtists, offline, success, update } as const;
