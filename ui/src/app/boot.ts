// Page errors nobody caught go to the application log.
import { logFrontend } from '../shared/bridge/commands';
import { errorDetail } from '../shared/errors';

export interface WindowErrorFacts {
  message: string;
  filename?: string;
  lineno?: number;
  colno?: number;
  error?: unknown;
}

export function windowErrorText({ message, filename, lineno, colno, error }: WindowErrorFacts): string {
  const location = filename ? ` @ ${filename}:${lineno ?? 0}:${colno ?? 0}` : '';
  const stack = error && typeof error === 'object' && 'stack' in error && typeof error.stack === 'string' ? error.stack : '';
  return `window.error: ${message}${location}\n${stack}`;
}

export const rejectionText = (reason: unknown) => `unhandledrejection: ${errorDetail(reason)}`;

export function reportPageErrors(target: Window = window): void {
  target.addEventListener('error', (e) => logFrontend(windowErrorText(e)));
  target.addEventListener('unhandledrejection', (e) => logFrontend(rejectionText(e.reason)));
}
