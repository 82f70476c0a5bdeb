// The main window's lifecycle: caption buttons, close to tray, quit, tray and taskbar actions,
// the visibility watcher. Main page only.
export { CaptionButtons, SNAP_HOVER_MS, type CaptionButtonsProps } from './caption-buttons';
export {
  createQuitSequence,
  handleCloseRequest,
  keepTrayPlayFlag,
  REPORT_LIMIT_MS,
  runTrayAction,
  shouldHideOnClose,
  type LifecycleWindow,
} from './lifecycle';
export { installPlayerShellWiring, quitSequence, setCloseMiniWindow } from './install';
export { markHiddenByApp, watchWindowVisibility, type VisibilityWindow } from './visibility';
export { changeStartMinimised, START_MINIMISED_FAILED } from './start-minimised';
