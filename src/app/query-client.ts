// The page's server-state cache is the app shell's (its defaults and error hook live there).
export { appQueryClient as queryClient } from '../shell';
