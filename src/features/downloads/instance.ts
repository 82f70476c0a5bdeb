// The main page's one downloads store.
import { createContext, useContext } from 'react';
import { defaultPorts } from './default-ports';
import { createDownloadsStore, type DownloadsStore } from './downloads.store';

export const downloads: DownloadsStore = createDownloadsStore(defaultPorts());

/** The store the download views read; tests and fixture pages provide their own. */
export const DownloadsContext = createContext<DownloadsStore>(downloads);

export function useDownloadsStore(): DownloadsStore {
  return useContext(DownloadsContext);
}
