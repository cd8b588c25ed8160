import { cancelRunningScan, startScan } from './scanRunner';

const runner = { start: startScan, cancel: cancelRunningScan } as const;

// Start and cancel a scan; the same two functions for every caller.
export const useScanRunner = () => runner;
