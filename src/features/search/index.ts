// Search: what other features and the app shell may use.
export { SEARCH_PAUSE_MS, SearchInput, type SearchInputProps } from './search-input';
