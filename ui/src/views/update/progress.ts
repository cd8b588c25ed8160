// The download's progress from the updater's channel messages.
import type { UpdateProgress } from '../../shared/types';

export interface DownloadCount {
  received: number;
  // 0 while the size is not known.
  total: number;
  percent: number;
}

export const freshCount = (): DownloadCount => ({ received: 0, total: 0, percent: 0 });

// Whole per cent, halves up, never above 100. A download of unknown size
// stays at 0 until it has finished.
export function nextCount(count: DownloadCount, message: UpdateProgress): DownloadCount {
  switch (message.event) {
    case 'Started': {
      const length = message.data?.contentLength;
      return { ...count, total: typeof length === 'number' && length > 0 ? length : 0 };
    }
    case 'Progress': {
      const received = count.received + (message.data?.chunkLength ?? 0);
      // In whole numbers, so that an exact half is never a hair below it.
      const percent =
        count.total > 0 ? Math.min(100, Math.floor((received * 200 + count.total) / (count.total * 2))) : count.percent;
      return { ...count, received, percent };
    }
    case 'Finished':
      return { ...count, percent: 100 };
    default:
      return count;
  }
}
