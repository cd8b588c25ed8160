// Failures arrive as whatever the shell or the page threw; callers show and
// compare them as text.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && 'message' in error && typeof error.message === 'string')
    return error.message;
  return String(error);
}

// The stack when there is one, else the message, else the value as text.
export function errorDetail(error: unknown): string {
  if (error && typeof error === 'object') {
    if ('stack' in error && typeof error.stack === 'string' && error.stack) return error.stack;
    if ('message' in error && typeof error.message === 'string') return error.message;
  }
  return String(error);
}

// A cancelled scan ends with an error text that says so.
export const isCancellation = (text: string) => text.toLowerCase().includes('cancel');
