// From the process start to the drive picker on screen, in its parts.
import { marks, waitForMark } from '../lib.mjs';

export default {
  name: 'start',
  rows: [
    { key: 'mapped', label: 'start: window mapped' },
    { key: 'origin', label: 'start: page load begins (web process up)' },
    { key: 'script', label: 'start: page script running' },
    { key: 'portable', label: 'start: is_portable answered' },
    { key: 'drives', label: 'start: list_drives answered' },
    { key: 'picker', label: 'start: drive picker painted', goal: 1000 },
  ],
  // `ctx.started`: the process start; `ctx.mapped`: when X saw the window.
  async run(ctx) {
    await waitForMark(ctx.driver, 'quillvane:picker-painted');
    const [script, portable, drives, picker] = await marks(ctx.driver, [
      'quillvane:script',
      'quillvane:is_portable',
      'quillvane:list_drives',
      'quillvane:picker-painted',
    ]);
    const origin = await ctx.driver.executeScript('return performance.timeOrigin');
    const since = (t) => t - ctx.started;
    return {
      mapped: since(ctx.mapped),
      origin: since(origin),
      script: since(script),
      portable: since(portable),
      drives: since(drives),
      picker: since(picker),
    };
  },
};
