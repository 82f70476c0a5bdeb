// The main window's shared building blocks: the dialog frame, states, skeletons and buttons.
import './components.css';

export { focusableIn } from './focus';
export { BusyStatus } from './busy-status';
export { Modal, type ModalProps } from './modal';
export { Illustration, type IllustrationName } from './illustration';
export {
  ListState,
  loadErrorTitle,
  loadState,
  loadStateTitle,
  OfflineState,
  Placeholder,
  type ListStateProps,
  type LoadState,
  type OfflineStateProps,
} from './states';
export { ScreenBoundary } from './screen-boundary';
export * from './skeletons';
