// The search box of the title bar, the library search and the dialogs. It keeps its own text
// and hands it on after a pause in typing, or at once on Enter.
import { forwardRef, useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent, type PointerEvent } from 'react';
import { Icon } from '../../ui';

export const SEARCH_PAUSE_MS = 500;

export interface SearchInputProps {
  value: string;
  onChange(text: string): void;
  onSubmit?(text: string): void;
  onEscape?(): void;
  placeholder?: string;
  autoFocus?: boolean;
  className?: string;
  onPaste?(event: ClipboardEvent<HTMLInputElement>): void;
  onPointerDown?(event: PointerEvent<HTMLInputElement>): void;
  title?: string;
}

export const SearchInput = forwardRef<HTMLInputElement, SearchInputProps>(function SearchInput(props, ref) {
  const { value, onChange, onSubmit, onEscape } = props;
  const [text, setText] = useState(value);
  const [seen, setSeen] = useState(value);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const latest = useRef(onChange);
  latest.current = onChange;

  if (value !== seen) {
    setSeen(value);
    setText(value);
  }

  const cancel = () => {
    if (timer.current !== undefined) clearTimeout(timer.current);
    timer.current = undefined;
  };
  useEffect(() => cancel, []);
  // A new value from outside (the route moved) drops a change still waiting to be passed on.
  useEffect(cancel, [value]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      cancel();
      onSubmit?.(event.currentTarget.value);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onEscape?.();
    }
  };

  return (
    <div className={`search-input${props.className ? ` ${props.className}` : ''}`} title={props.title}>
      <Icon name="search" size={18} />
      <input
        ref={ref}
        type="search"
        value={text}
        placeholder={props.placeholder}
        autoFocus={props.autoFocus}
        spellCheck={false}
        onChange={(event) => {
          const next = event.currentTarget.value;
          setText(next);
          cancel();
          timer.current = setTimeout(() => {
            timer.current = undefined;
            latest.current(next);
          }, SEARCH_PAUSE_MS);
        }}
        onKeyDown={onKeyDown}
        onPaste={props.onPaste}
        onPointerDown={props.onPointerDown}
      />
      {text !== '' && (
        <button
          type="button"
          className="search-clear icon-btn"
          aria-label="پاک کردن متن"
          onClick={() => {
            setText('');
            cancel();
            onChange('');
          }}
        >
          <Icon name="close" size={14} />
        </button>
      )}
    </div>
  );
});
