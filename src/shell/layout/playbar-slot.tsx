// The play bar's frame at the bottom of the shell. The player's own controls fill its three
// parts through the shell slots `playbarStart`, `playbarCentre` and `playbarEnd`.
import { useShellSlots } from '../slots';

export function PlaybarSlot() {
  const { playbarStart: Start, playbarCentre: Centre, playbarEnd: End } = useShellSlots();
  return (
    <footer className="playbar glass-shell">
      <div className="playbar-start">{Start && <Start />}</div>
      <div className="playbar-centre">{Centre && <Centre />}</div>
      <div className="playbar-end">{End && <End />}</div>
    </footer>
  );
}

/** What stands in the play bar's place when it fails: the empty frame. */
export function PlaybarFallback() {
  return <footer className="playbar glass-shell failed" />;
}
