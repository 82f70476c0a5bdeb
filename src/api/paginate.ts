import { ApiError } from '../platform/errors';

/** A paged answer of the service; paged endpoints count pages from 1. */
export interface Paged<T> {
  data: T[];
  page?: number;
  has_next_page?: boolean;
}

export const repeatedPageText = 'مشکلی پیش آمد؛ دوباره تلاش کنید';

function itemKey(item: unknown): unknown {
  return item !== null && typeof item === 'object' && 'id' in item ? (item as { id: unknown }).id : item;
}

/**
 * Fetches pages 1, 2, … until one says it has no next page or `maxPages` were fetched, and
 * returns all their items in order. A page whose ids repeat the previous non-empty page's
 * fails with ApiError 200: the service is looping, and the list would never end.
 */
export async function paginateAll<T>(fetchPage: (page: number) => Promise<Paged<T>>, maxPages = 50): Promise<T[]> {
  const items: T[] = [];
  let previous: string | undefined;
  for (let page = 1; page <= maxPages; page++) {
    const answer = await fetchPage(page);
    const data = Array.isArray(answer?.data) ? answer.data : [];
    if (data.length > 0) {
      const ids = JSON.stringify(data.map(itemKey));
      if (ids === previous) throw new ApiError({ status: 200, message: repeatedPageText });
      previous = ids;
      items.push(...data);
    }
    if (answer?.has_next_page !== true) break;
  }
  return items;
}
