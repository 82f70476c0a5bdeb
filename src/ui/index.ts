// The UI kit both pages share.
import './ui.css';

export { Icon, type IconProps } from './icons/icon';
export { glyphCodes, glyphNames } from './icons/glyph-names';
export { vectorIcons } from './icons/vector-icons';
export { Artwork, type ArtworkProps } from './artwork';
export { MixedText } from './mixed-text';
export { AmbientBackdrop } from './ambient-backdrop';
export { Slider, type SliderProps } from './slider';
export { ToastHost } from './toast-host';
export { useWindowSize } from './use-window-size';
export { images } from './images';
