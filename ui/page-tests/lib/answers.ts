// What a working back end answers at start, for page tests to build on.
import { drive } from '../../test-support/records';
import type { Answer } from '../../test-support/standin';

export const startAnswers = (): Record<string, Answer> => ({
  'plugin:app|version': '0.1.16',
  'plugin:window|set_title': null,
  is_portable: false,
  list_drives: [drive('C'), drive('D', { name: 'Data', usedBytes: 901, freeBytes: 99 })],
  get_snapshot_info: null,
  log_frontend: null,
  cancel_scan: null,
  'plugin:updater|check': null,
});
