// The search on the generated drive: the last keystroke of a query until its
// results are painted, for a name that matches more than the 500 shown, one
// that matches nothing (the back end walks the whole tree) and the extension
// query ".pdf"; then a result six folders deep revealed in the tree. Each
// query starts from its text without the last character, already answered.
// The 500 results of the first are scrolled through, beside the floor of
// their area repainted each frame with nothing else.
// The search is cleared at the end, so the tree is left for the next step.
import { repaintFloor, until } from '../lib.mjs';

// Sets the search box's text as a keystroke would and waits inside the page
// for the results painted after it: the time from the change to the paint.
const typeAndTime = (driver, text) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const input = document.getElementById('quillvane-search-input');
     const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     const t0 = performance.now();
     setValue.call(input, arguments[0]);
     input.dispatchEvent(new Event('input', { bubbles: true }));
     const poll = () => {
       const e = performance.getEntriesByName('quillvane:search-results-painted').at(-1);
       if (e && e.startTime > t0)
         return done({ ms: e.startTime - t0, shown: Number(document.querySelector('[data-view=search-results] [data-part=list]').dataset.count) });
       if (performance.now() - t0 > 120000) return done({ error: 'timed out' });
       requestAnimationFrame(poll);
     };
     requestAnimationFrame(poll);`,
    text,
  );

async function timeQuery(driver, text) {
  const primed = await typeAndTime(driver, text.slice(0, -1));
  if (primed.error) throw new Error(`search ${text.slice(0, -1)}: ${primed.error}`);
  const timed = await typeAndTime(driver, text);
  if (timed.error) throw new Error(`search ${text}: ${timed.error}`);
  return timed;
}

// Clicks a result that lies six folders below the root (scrolled to when
// below the list's end) and times it until the tree has painted it selected.
const revealDeep = (driver) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const list = document.querySelector('[data-view=search-results] [data-part=list]');
     const find = () => [...list.querySelectorAll('[data-path]')].find((r) => r.dataset.path.split('/').length === 7);
     const look = () => {
       const pick = find();
       if (pick) return requestAnimationFrame(() => requestAnimationFrame(() => clickOn(pick)));
       if (list.scrollTop + list.clientHeight >= list.scrollHeight) return done({ error: 'no result six levels deep' });
       list.scrollTop += list.clientHeight;
       requestAnimationFrame(() => requestAnimationFrame(look));
     };
     const clickOn = (pick) => {
       const path = pick.dataset.path;
       const t0 = performance.now();
       pick.click();
       const poll = () => {
         const row = [...document.querySelectorAll('[data-view=tree] [aria-selected=true]')].find((r) => r.dataset.path === path);
         if (row) return requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: performance.now() - t0, path })));
         if (performance.now() - t0 > 120000) return done({ error: 'timed out' });
         requestAnimationFrame(poll);
       };
       requestAnimationFrame(poll);
     };
     look();`,
  );

// Scrolls the results by a fixed step of rows each frame, top to bottom, and
// notes the frame intervals.
const scrollResults = (driver, step) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const step = arguments[0];
     const list = document.querySelector('[data-view=search-results] [data-part=list]');
     list.scrollTop = 0;
     const rowHeight = 32;
     const times = [];
     const frame = (t) => {
       times.push(t);
       if (list.scrollTop + list.clientHeight >= list.scrollHeight) {
         const gaps = times.slice(1).map((x, i) => x - times[i]).sort((a, b) => a - b);
         list.scrollTop = 0;
         done({ p95: gaps[Math.floor(gaps.length * 0.95)], frames: gaps.length });
         return;
       }
       list.scrollTop += step * rowHeight;
       requestAnimationFrame(frame);
     };
     requestAnimationFrame(() => requestAnimationFrame(frame));`,
    step,
  );

const resultsStep = 2;

export default {
  name: 'search',
  rows: [
    { key: 'many', label: 'search: keystroke to results painted, a name matching 500+ ("invoices")', goal: 100 },
    { key: 'none', label: 'search: keystroke to results painted, a name matching nothing (whole tree)', goal: 100 },
    { key: 'pdf', label: 'search: keystroke to results painted, the extension query ".pdf"', goal: 100 },
    { key: 'reveal', label: 'search: a result six levels deep, click to revealed and selected in the tree', goal: 200 },
    { key: 'resultsP95', label: `search: scroll the 500 results (${resultsStep} rows a frame): 95th percentile frame interval` },
    { key: 'resultsFloor', label: '  the results’ area repainted each frame, nothing else: 95th percentile frame interval (its floor)' },
    { key: 'resultsRatio', label: '  the scroll’s 95th percentile over its floor', goal: 1.5, unit: 'x' },
  ],
  async run(ctx) {
    const { driver } = ctx;
    await driver.manage().setTimeouts({ script: 300000 });
    const none = await timeQuery(driver, 'zqxvjkw');
    if (none.shown !== 0) throw new Error(`"zqxvjkw" matched ${none.shown}`);
    const pdf = await timeQuery(driver, '.pdf');
    const many = await timeQuery(driver, 'invoices');
    if (many.shown < 500) throw new Error(`"invoices" matched only ${many.shown}`);
    // The rows past the first screen follow a frame after it.
    const drawnRows = () => driver.executeScript("return document.querySelectorAll('[data-view=search-results] [data-path]').length");
    await until(async () => (await drawnRows()) === many.shown, 10000).catch(async () => {
      throw new Error(`${await drawnRows()} result rows drawn of ${many.shown}`);
    });
    const scrolled = await scrollResults(driver, resultsStep);
    const floor = await repaintFloor(driver, '[data-view=search-results] [data-part=list]');
    const reveal = await revealDeep(driver);
    if (reveal.error) throw new Error(`reveal: ${reveal.error}`);
    await driver.executeScript(
      "document.querySelector('[data-view=back-to-results] button[title=\"Clear the search and stay in the tree\"]').click()",
    );
    return {
      many: many.ms,
      none: none.ms,
      pdf: pdf.ms,
      reveal: reveal.ms,
      resultsP95: scrolled.p95,
      resultsFloor: floor.p95,
      resultsRatio: scrolled.p95 / floor.p95,
    };
  },
};
