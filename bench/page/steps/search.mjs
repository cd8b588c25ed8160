// The search on the generated drive: the last keystroke of a query until its
// results are painted, for a name that matches more than the 500 shown, one
// that matches nothing (the back end walks the whole tree) and the extension
// query ".pdf"; then a result six folders deep revealed in the tree. Each
// query starts from its text without the last character, already answered.
// The search is cleared at the end, so the tree is left for the next step.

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

// Clicks a result that lies six folders below the root (the list draws only
// the rows in view: it is scrolled on until one is drawn) and times it until
// the tree has painted it selected.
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

export default {
  name: 'search',
  rows: [
    { key: 'many', label: 'search: keystroke to results painted, a name matching 500+ ("invoices")', goal: 100 },
    { key: 'none', label: 'search: keystroke to results painted, a name matching nothing (whole tree)', goal: 100 },
    { key: 'pdf', label: 'search: keystroke to results painted, the extension query ".pdf"', goal: 100 },
    { key: 'reveal', label: 'search: a result six levels deep, click to revealed and selected in the tree', goal: 200 },
  ],
  async run(ctx) {
    const { driver } = ctx;
    await driver.manage().setTimeouts({ script: 300000 });
    const none = await timeQuery(driver, 'zqxvjkw');
    if (none.shown !== 0) throw new Error(`"zqxvjkw" matched ${none.shown}`);
    const pdf = await timeQuery(driver, '.pdf');
    const many = await timeQuery(driver, 'invoices');
    if (many.shown < 500) throw new Error(`"invoices" matched only ${many.shown}`);
    const reveal = await revealDeep(driver);
    if (reveal.error) throw new Error(`reveal: ${reveal.error}`);
    await driver.executeScript(
      "document.querySelector('[data-view=back-to-results] button[title=\"Clear the search and stay in the tree\"]').click()",
    );
    return { many: many.ms, none: none.ms, pdf: pdf.ms, reveal: reveal.ms };
  },
};
