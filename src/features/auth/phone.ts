// Mobile numbers as the sign-in forms read and show them. Users type Persian or Arabic-Indic
// digits, paste numbers with direction marks from chat apps, and write the country code in
// three ways; all of it must reach the service as one 11-digit number beginning "09".

const persianZero = 0x06f0;
const arabicIndicZero = 0x0660;

/** Persian (U+06F0–U+06F9) and Arabic-Indic (U+0660–U+0669) digits as ASCII digits. */
export function toAsciiDigits(text: string): string {
  return text.replace(/[\u06F0-\u06F9\u0660-\u0669]/g, (d) => {
    const code = d.charCodeAt(0);
    return String(code - (code >= persianZero ? persianZero : arabicIndicZero));
  });
}

/** Joiners, direction marks and every other format character (Unicode category Cf). */
const formatChars = /\p{Cf}/gu;

/** The number to send: "09" and nine digits, or null when the text is no mobile number. */
export function normalizePhone(text: string): string | null {
  let n = toAsciiDigits(text).replace(formatChars, '').replace(/[\s\-()]/g, '');
  if (n.startsWith('+980')) n = n.slice(3);
  else if (n.startsWith('00980')) n = n.slice(4);
  else if (n.startsWith('+98')) n = `0${n.slice(3)}`;
  else if (n.startsWith('0098')) n = `0${n.slice(4)}`;
  else if (n.startsWith('9')) n = `0${n}`;
  return /^09\d{9}$/.test(n) ? n : null;
}

/**
 * The field's text after a keystroke. Plain digits are grouped 4-3-4 ("0912 345 6789"); a text
 * with a "+", letters or a leading "00" is left as typed (blanks collapsed), so the user can
 * still see and fix what they wrote.
 */
export function formatPhone(text: string): string {
  const cleaned = toAsciiDigits(text).replace(formatChars, '');
  if (/[^\d\s\-()]/.test(cleaned) || /^\s*00/.test(cleaned)) return cleaned.replace(/\s+/g, ' ');
  let digits = cleaned.replace(/\D/g, '');
  if (digits.startsWith('9')) digits = `0${digits}`;
  digits = digits.slice(0, 11);
  return [digits.slice(0, 4), digits.slice(4, 7), digits.slice(7)].filter((g) => g !== '').join(' ');
}

/** The one-time code field: digits only, at most four. */
export function codeDigits(text: string): string {
  return toAsciiDigits(text).replace(/\D/g, '').slice(0, 4);
}
