// A scan of the whole drive: its reply to the result screen on screen, and
// the memory of the web process with the result shown.
import { click, marks, residentMiB, waitForMark, webProcessOf } from '../lib.mjs';

export default {
  name: 'scan',
  rows: [
    { key: 'scan', label: 'scan: click to reply (back end)' },
    { key: 'result', label: 'scan: reply to result screen painted', goal: 100 },
    { key: 'resultRender', label: '  of which reply to the body’s render begun (the store, the toolbar)' },
    { key: 'resultCommit', label: '  of which the body rendered and committed (tree, heat-map panel, the DOM, its style and layout)' },
    { key: 'resultPaint', label: '  of which committed to painted (effects, two frames)' },
    { key: 'webRss', label: 'web process resident memory, result shown', unit: 'MiB' },
  ],
  async run(ctx) {
    const [before] = await marks(ctx.driver, ['quillvane:result-painted']);
    const clicked = Date.now();
    await click(ctx.driver, '[data-view=drive-picker] [data-letter=C]');
    const painted = await waitForMark(ctx.driver, 'quillvane:result-painted', before ?? 0, 600000);
    const [reply, render, committed] = await marks(ctx.driver, [
      'quillvane:scan-reply',
      'quillvane:result-render',
      'quillvane:result-committed',
    ]);
    const web = webProcessOf(ctx.pid);
    return {
      scan: reply - clicked,
      result: painted - reply,
      resultRender: render - reply,
      resultCommit: committed - render,
      resultPaint: painted - committed,
      webRss: web ? residentMiB(web) : null,
    };
  },
};
