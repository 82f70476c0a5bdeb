// The shell's HTTP client for pages. This stand-in only keeps the module's shape for the
// API client's default wiring; the shell's own client, with the same signature, takes its
// place. Until then every request fails as a transport failure would.

export interface HttpResponse {
  status: number;
  ok: boolean;
  headers: { get(name: string): string | null };
  text(): Promise<string>;
  json(): Promise<unknown>;
}

export interface HttpInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string | FormData;
  signal?: AbortSignal;
}

export async function fetch(_input: string, _init?: HttpInit): Promise<HttpResponse> {
  throw new Error('http client unavailable');
}
