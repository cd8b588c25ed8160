import { describe, expect, it } from 'vitest';
import type { UpdateProgress as DownloadEvent } from '../../shared/types';
import { freshCount, nextCount } from './progress';

const started = (contentLength?: number): DownloadEvent => ({ event: 'Started', data: contentLength === undefined ? {} : { contentLength } });
const chunk = (chunkLength: number): DownloadEvent => ({ event: 'Progress', data: { chunkLength } });
const finished: DownloadEvent = { event: 'Finished' };

// The per cent shown after each message.
function shown(messages: DownloadEvent[]): number[] {
  let count = freshCount();
  return messages.map((m) => (count = nextCount(count, m)).percent);
}

describe('download progress', () => {
  it.each([
    ['a sized download', [started(1000), chunk(333), chunk(333), chunk(334), finished], [0, 33, 67, 100, 100]],
    ['chunks beyond the size stop at 100', [started(100), chunk(60), chunk(60), chunk(60)], [0, 60, 100, 100]],
    ['a download of unknown size', [started(), chunk(500), chunk(500), finished], [0, 0, 0, 100]],
    ['a size of 0 counts as unknown', [started(0), chunk(10), finished], [0, 0, 100]],
    ['halves round up', [started(8), chunk(1)], [0, 13]],
    ['no Started message at all', [chunk(10), finished], [0, 100]],
  ])('%s', (_, messages, percents) => {
    expect(shown(messages)).toEqual(percents);
  });
});
