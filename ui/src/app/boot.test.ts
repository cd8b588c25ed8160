import { describe, expect, it } from 'vitest';
import { rejectionText, windowErrorText } from './boot';

describe('page errors for the log', () => {
  it('names the source of a window error when there is one, and always ends the line', () => {
    const error = new Error('boom');
    expect(windowErrorText({ message: 'Uncaught Error: boom', filename: 'quillvane://localhost/assets/i.js', lineno: 3, colno: 9, error })).toBe(
      `window.error: Uncaught Error: boom @ quillvane://localhost/assets/i.js:3:9\n${error.stack}`,
    );
    expect(windowErrorText({ message: 'Script error.', filename: '' })).toBe('window.error: Script error.\n');
  });

  it.each([
    ['a plain text', 'lost', 'unhandledrejection: lost'],
    ['a record with a message', { message: 'gone' }, 'unhandledrejection: gone'],
    ['nothing', undefined, 'unhandledrejection: undefined'],
  ])('a rejection with %s', (_, reason, text) => {
    expect(rejectionText(reason)).toBe(text);
  });

  it('a rejection with an error gives its stack', () => {
    const error = new TypeError('bad');
    expect(rejectionText(error)).toBe(`unhandledrejection: ${error.stack}`);
  });
});
