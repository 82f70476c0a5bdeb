import { cleanServerText, isPersianText, offlineText, serverMessage, statusText } from './text';

type Body = Record<string, unknown> | unknown[] | string | number | boolean | null;

export interface ApiErrorInit {
  status: number;
  body?: unknown;
  retryAfter?: number;
  message?: string;
}

/** A failed reply of the service's API; its message is always fit to show the user. */
export class ApiError extends Error {
  readonly status: number;
  readonly body: Body;
  readonly retryAfter: number | undefined;
  readonly code: string | undefined;

  constructor(init: ApiErrorInit) {
    super(init.message ?? serverMessage(init.body) ?? statusText(init.status, init.retryAfter));
    this.name = 'ApiError';
    this.status = init.status;
    this.body = (init.body ?? null) as Body;
    this.retryAfter = init.retryAfter;
    const code = (init.body as { error_code?: unknown } | null | undefined)?.error_code;
    this.code = typeof code === 'string' && code !== '' ? code : undefined;
  }
}

function persianCleaned(values: unknown): string[] {
  const list = Array.isArray(values) ? values : [values];
  return list.filter(isPersianText).map(cleanServerText);
}

/** A 422 reply, with the server's Persian field messages. */
export class ValidationError extends ApiError {
  readonly details: Record<string, string[]>;
  readonly messages: string[];

  constructor(init: Omit<ApiErrorInit, 'status'>) {
    super({ ...init, status: 422 });
    this.name = 'ValidationError';
    const body = (init.body ?? {}) as { errors?: unknown; details?: unknown };
    const details: Record<string, string[]> = {};
    if (body.errors && typeof body.errors === 'object' && !Array.isArray(body.errors)) {
      for (const [field, value] of Object.entries(body.errors as Record<string, unknown>)) {
        const messages = persianCleaned(value);
        if (messages.length) details[field] = messages;
      }
    }
    this.details = details;
    this.messages = Array.isArray(body.details) ? persianCleaned(body.details) : Object.values(details).flat();
  }
}

/** A 426 reply: this version of the app is no longer served. */
export class UpdateRequiredError extends ApiError {
  constructor(init: Omit<ApiErrorInit, 'status'>) {
    super({ ...init, status: 426 });
    this.name = 'UpdateRequiredError';
  }
}

export type NetworkReason = 'offline' | 'timeout';

/** No reply at all. The message is the offline text whatever the reason. */
export class NetworkError extends Error {
  readonly reason: NetworkReason;

  constructor(reason: NetworkReason = 'offline', cause?: unknown) {
    super(offlineText, cause === undefined ? undefined : { cause });
    this.name = 'NetworkError';
    this.reason = reason;
  }
}

/** The text to show for any failure: an ApiError's message, else the offline text. */
export function failureText(err: unknown): string {
  return err instanceof ApiError ? err.message : offlineText;
}
