// One end of the quiet hours: an hour list and a minute list, left to right, in Persian digits.
import { useId } from 'react';
import { toPersianDigits } from '../../platform/text';
import { readTime, timeText } from './quiet-hours';

const two = (n: number) => String(n).padStart(2, '0');
const hours = Array.from({ length: 24 }, (_, i) => i);
const minutes = Array.from({ length: 60 }, (_, i) => i);

export interface TimePickerProps {
  label: string;
  /** "HH:MM". */
  value: string;
  onChange(value: string): void;
}

export function TimePicker({ label, value, onChange }: TimePickerProps) {
  const id = useId();
  const time = readTime(value);
  return (
    <div className="time-picker" role="group" aria-labelledby={id}>
      <span id={id} className="time-picker-label">
        {label}
      </span>
      <span className="time-picker-fields" dir="ltr">
        <select aria-label="ساعت" value={time.hour} onChange={(e) => onChange(timeText({ hour: Number(e.target.value), minute: time.minute }))}>
          {hours.map((h) => (
            <option key={h} value={h}>
              {toPersianDigits(two(h))}
            </option>
          ))}
        </select>
        <span aria-hidden="true">:</span>
        <select aria-label="دقیقه" value={time.minute} onChange={(e) => onChange(timeText({ hour: time.hour, minute: Number(e.target.value) }))}>
          {minutes.map((m) => (
            <option key={m} value={m}>
              {toPersianDigits(two(m))}
            </option>
          ))}
        </select>
      </span>
    </div>
  );
}
