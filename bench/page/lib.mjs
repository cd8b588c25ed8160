// What the page benchmark's steps share: the open window, the page's timing
// marks, and the processes behind the window.
import { readFileSync, readdirSync } from 'node:fs';

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// The page's marks as wall-clock milliseconds (its time origin plus the mark).
export async function marks(driver, names) {
  return driver.executeScript(
    `return arguments[0].map((n) => {
       const e = performance.getEntriesByName(n).at(-1);
       return e ? performance.timeOrigin + e.startTime : null;
     });`,
    names,
  );
}

// Waits until the mark exists and is later than `after` (wall-clock ms).
export async function waitForMark(driver, name, after = 0, ms = 120000) {
  const end = Date.now() + ms;
  for (;;) {
    const [at] = await marks(driver, [name]);
    if (at !== null && at > after) return at;
    if (Date.now() > end) throw new Error(`timed out waiting for the mark ${name}`);
    await sleep(20);
  }
}

export const timeOrigin = (driver) => driver.executeScript('return performance.timeOrigin');

// Polls until `probe` yields a truthy value; fails after `ms`.
export async function until(probe, ms = 60000) {
  const end = Date.now() + ms;
  while (!(await probe())) {
    if (Date.now() > end) throw new Error('timed out');
    await sleep(20);
  }
}

// Whether the tree row is drawn; if not, the row area moves on by a screen
// (back to the top after the end), so that a later look may find it.
export const rowShown = (driver, path) =>
  driver.executeScript(
    `if ([...document.querySelectorAll('[data-view=tree] [data-path]')].some((r) => r.dataset.path === arguments[0])) return true;
     const area = document.querySelector('[data-view=tree] [data-part=tree-rows]');
     if (area) area.scrollTop = area.scrollTop + area.clientHeight >= area.scrollHeight ? 0 : area.scrollTop + area.clientHeight;
     return false;`,
    path,
  );

// Clicks an element of the page by selector, from inside the page.
export const click = (driver, selector) =>
  driver.executeScript('document.querySelector(arguments[0]).click()', selector);

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    return { comm: text.slice(text.indexOf('(') + 1, close), ppid: Number(text.slice(close + 2).split(' ')[1]) };
  } catch {
    return null;
  }
}

// The program's web process: a child named WebKitWebProcess.
export function webProcessOf(pid) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const s = stat(entry);
    if (s && s.ppid === pid && s.comm.startsWith('WebKitWebProces')) return Number(entry);
  }
  return null;
}

export function residentMiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) / 1024;
}

// The window's own floor for a frame: the background of one element (by
// default the page's body, so the whole window) changes colour each frame and
// nothing else does, so each frame repaints that element's area and runs no
// script of the page's. The frame intervals (median and 95th percentile)
// that no view redrawing that area each frame can beat.
export const repaintFloor = (driver, selector = 'body', frames = 120) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [selector, frames] = [arguments[0], arguments[1]];
     const style = document.querySelector(selector).style;
     const before = style.background;
     const times = [];
     const frame = (t) => {
       times.push(t);
       if (times.length > frames) {
         style.background = before;
         const gaps = times.slice(1).map((x, k) => x - times[k]).sort((a, b) => a - b);
         done({ p50: gaps[Math.floor(gaps.length / 2)], p95: gaps[Math.floor(gaps.length * 0.95)] });
         return;
       }
       style.background = times.length % 2 ? '#020617' : '#030718';
       requestAnimationFrame(frame);
     };
     requestAnimationFrame(() => requestAnimationFrame(frame));`,
    selector,
    frames,
  );

// The drive's result screen, the search emptied first: a search left in the
// box would run on the next drive and stand in the tree's place.
export const showDrive = async (driver, letter) => {
  await driver.executeScript(
    `document.querySelector('button[aria-label="Clear the search text"]')?.click();
     document.querySelector('[data-view=toolbar] button[title="Choose a different drive"]')?.click();`,
  );
  await until(() => driver.executeScript(`return !!document.querySelector('[data-view=drive-picker] [data-letter=${letter}]')`), 60000);
  await driver.executeScript(`document.querySelector('[data-view=drive-picker] [data-letter=${letter}]').click()`);
  await until(() => driver.executeScript(`return !!document.querySelector('[data-view=tree] [data-path="${letter}:/"]')`), 600000);
};
