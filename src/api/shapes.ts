// Checks of the part of an answer the page relies on. A 2xx answer in another shape (an HTML
// page from a proxy, a truncated body kept as text, a record where a list belongs) fails
// with an ApiError of its status and the generic text, the same way for every endpoint.
import { ApiError } from '../platform/errors';
import { genericFailureText } from '../platform/text';
import type { Paged } from './paginate';

export type Rec = Record<string, unknown>;

export const isRecord = (value: unknown): value is Rec => value !== null && typeof value === 'object' && !Array.isArray(value);

/** The error for an answer of an unexpected shape. */
export function unexpectedAnswer(body: unknown): ApiError {
  return new ApiError({ status: 200, body: isRecord(body) || Array.isArray(body) ? body : null, message: genericFailureText });
}

/** Only the records of a list: an entry that is not an object cannot be shown or played. */
function recordsOf<T>(list: unknown[]): T[] {
  return list.filter(isRecord) as T[];
}

/** A paged answer; a missing `data` is an empty page, a `data` that is not a list is refused. */
export function asPaged<T>(body: unknown): Paged<T> & Rec {
  if (!isRecord(body)) throw unexpectedAnswer(body);
  const data = body.data ?? [];
  if (!Array.isArray(data)) throw unexpectedAnswer(body);
  return { ...body, data: recordsOf<T>(data), page: typeof body.page === 'number' ? body.page : undefined, has_next_page: body.has_next_page === true };
}

/** A list answered as it stands or inside `data`. */
export function asList<T>(body: unknown): T[] {
  if (Array.isArray(body)) return recordsOf<T>(body);
  if (isRecord(body) && Array.isArray(body.data)) return recordsOf<T>(body.data);
  throw unexpectedAnswer(body);
}

/** One record, answered as it stands or as {data: record}. */
export function asRecord<T>(body: unknown): T {
  if (!isRecord(body)) throw unexpectedAnswer(body);
  return (isRecord(body.data) ? body.data : body) as T;
}

/** A catalogue record (plain or wrapped), kept as sent; one without an id is refused. */
export function asEntity<T>(body: unknown): T {
  const record = asRecord<Rec>(body);
  if (record.id === undefined || record.id === null) throw unexpectedAnswer(body);
  return record as T;
}

export const numberOrUndefined = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isFinite(value) ? value : undefined;
