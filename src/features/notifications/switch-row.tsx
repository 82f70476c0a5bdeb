// A settings row that is one switch: title, optional description, and the switch at its end.
// While busy (its request is on the way) presses are ignored.

export interface SwitchRowProps {
  title: string;
  description?: string;
  checked: boolean;
  disabled?: boolean;
  busy?: boolean;
  onChange(checked: boolean): void;
}

export function SwitchRow({ title, description, checked, disabled = false, busy = false, onChange }: SwitchRowProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-busy={busy || undefined}
      disabled={disabled}
      className="pref-row pref-switch-row"
      onClick={() => {
        if (!busy) onChange(!checked);
      }}
    >
      <span className="pref-text">
        <strong>{title}</strong>
        {description && <span>{description}</span>}
      </span>
      <span className={`pref-switch${checked ? ' on' : ''}`} aria-hidden="true">
        <span className="pref-knob" />
      </span>
    </button>
  );
}
