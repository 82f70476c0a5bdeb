// Outside the signed-in shell the window still has no native frame: a bare strip with the
// window's own caption buttons.
import { CaptionButtons } from './window';

export { CaptionButtons };

/** The title bar outside the signed-in shell: a drag strip holding only the caption buttons. */
export function BareTitleBar() {
  return (
    <div className="bare-titlebar" data-shell-drag-region="">
      <CaptionButtons />
    </div>
  );
}
