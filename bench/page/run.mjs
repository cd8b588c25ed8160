// The page benchmark: starts the real window on a generated drive through
// WebKitWebDriver several times and prints the median of each figure, next
// to its goal. Each step (steps/*.mjs) adds rows; `steps` below sets their
// order: the start opens the window, later steps act on it.
//   node bench/page/run.mjs --drive DIR [--dupes DIR] --program BIN --mapwait BIN [--invoke BIN] [--data DIR] [--x-type BIN] [--runs N] [--steps A,B]
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { first as heatmapRoot, more as heatmap } from './steps/heatmap.mjs';
import dupes from './steps/dupes.mjs';
import dupesView, { dupesViewDrives } from './steps/dupesview.mjs';
import scan from './steps/scan.mjs';
import search from './steps/search.mjs';
import queue from './steps/queue.mjs';
import start from './steps/start.mjs';
import tree from './steps/tree.mjs';
import typing, { typingDrives } from './steps/typing.mjs';

// The heat maps' first request goes out with the result: its figures are
// taken before the others, which it would weigh on; the rest comes last.
// The duplicates steps show drives of their own, so they come after every
// step on C; typing comes last: it leaves another drive on screen.
const allSteps = [start, scan, heatmapRoot, search, tree, heatmap, queue, dupes, dupesView, typing];

const { values } = parseArgs({
  options: {
    drive: { type: 'string' },
    // Drive D, the duplicates step's.
    dupes: { type: 'string' },
    program: { type: 'string' },
    mapwait: { type: 'string' },
    invoke: { type: 'string' },
    // Where the typing and duplicates-view steps' drives are made once and kept, and the typing step's keyboard.
    data: { type: 'string' },
    'x-type': { type: 'string' },
    runs: { type: 'string', default: '5' },
    label: { type: 'string', default: '' },
    // Some steps alone, by name, in their usual order; the start always runs.
    steps: { type: 'string', default: '' },
  },
});
const chosen = values.steps ? new Set(['start', ...values.steps.split(',')]) : null;
for (const name of chosen ?? []) if (!allSteps.some((s) => s.name === name)) throw new Error(`no step ${name}`);
const steps = chosen ? allSteps.filter((s) => chosen.has(s.name)) : allSteps;
// Every step's figures land in one record per start: a key two steps share
// would print one step's figure under the other's label.
{
  const keys = allSteps.flatMap((s) => s.rows.map((r) => r.key));
  const twice = keys.filter((k, i) => keys.indexOf(k) !== i);
  if (twice.length) throw new Error(`figure keys used by more than one step: ${twice.join(', ')}`);
}
const runs = Number(values.runs);
const here = new URL('.', import.meta.url).pathname;
const stampDir = mkdtempSync(join(process.env.TMPDIR ?? tmpdir(), 'qv-page-bench-'));
const stampFile = join(stampDir, 'stamp');

// The e2e harness starts sessions; it reads the program to start when loaded.
process.env.QUILLVANE_BIN = join(here, 'launch.sh');
const { freePort, makeHome, sessionBus, startSession } = await import('../../e2e/lib/harness.js');

const home = makeHome();
// A home of its own: the queue step's deletions go to the trash of this
// data folder, never the user's.
home.env.HOME = join(home.root, 'home');
mkdirSync(home.env.HOME, { recursive: true });
// The assistant server, off until the queue step turns it on, on a port of
// its own.
const settings = join(home.env.XDG_CONFIG_HOME, 'Quillvane');
mkdirSync(settings, { recursive: true, mode: 0o700 });
writeFileSync(join(settings, 'mcp.json'), JSON.stringify({ enabled: false, key: null, port: await freePort() }), { mode: 0o600 });
// A desktop session has a bus: without one, GLib starts dbus-launch to
// look for it before the window comes up.
const stopBus = await sessionBus(home);
const dataDir = resolve(values.data ?? join(stampDir, 'drives'));
const extraDrives = {
  ...(steps.includes(dupesView) ? dupesViewDrives(dataDir) : {}),
  ...(steps.includes(typing) ? typingDrives(dataDir) : {}),
};
Object.assign(home.env, {
  QUILLVANE_DRIVES: [
    `C=${resolve(values.drive)}`,
    ...(values.dupes ? [`D=${resolve(values.dupes)}`] : []),
    ...Object.entries(extraDrives).map(([letter, dir]) => `${letter}=${dir}`),
  ].join(','),
  QUILLVANE_BENCH_PROGRAM: resolve(values.program),
  QUILLVANE_BENCH_STAMP: stampFile,
});

function watchMap() {
  const child = spawn(values.mapwait, ['Quillvane', '120'], { env: home.env, stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  const ready = new Promise((ok) => child.stdout.on('data', (d) => ((out += d), out.includes('ready\n') && ok())));
  const mapped = new Promise((ok) => child.on('exit', () => ok(Number(out.split('\n')[1]))));
  return { ready, mapped };
}

// One start of the window with every step; the first is a warm-up.
async function once() {
  // Each start scans afresh: no saved scan is offered.
  rmSync(join(home.env.XDG_DATA_HOME, 'Quillvane', 'snapshots'), { recursive: true, force: true });
  const watch = watchMap();
  await watch.ready;
  const session = await startSession(home);
  try {
    const [started, pid] = readFileSync(stampFile, 'utf8').trim().split(' ').map(Number);
    const ctx = {
      driver: session.driver,
      started: started * 1000,
      pid,
      mapped: await watch.mapped,
      invoke: values.invoke && resolve(values.invoke),
      xType: values['x-type'] && resolve(values['x-type']),
      env: home.env,
      steps: steps.map((s) => s.name),
    };
    const figures = {};
    for (const step of steps) Object.assign(figures, await step.run(ctx));
    return figures;
  } finally {
    await session.quit();
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

process.stderr.write('warm-up start\n');
await once();
const all = [];
for (let i = 1; i <= runs; i += 1) {
  process.stderr.write(`start ${i} of ${runs}\n`);
  all.push(await once());
}
stopBus();
rmSync(home.root, { recursive: true, force: true });
rmSync(stampDir, { recursive: true, force: true });

const fmt = (v, unit) => {
  if (v === null || v === undefined) return '-';
  if (unit === 'MiB') return `${v.toFixed(0)} MiB`;
  if (unit === 'count') return String(Math.round(v));
  if (unit === 'x') return `${v.toFixed(2)} x`;
  return `${v.toFixed(v < 20 ? 1 : 0)} ms`;
};
const lines = [
  `Page benchmark${values.label ? ` (${values.label})` : ''}: ${runs} starts after a warm-up, medians; min and max beside them`,
  '',
  `| figure | median | min | max | goal | x goal |`,
  `|---|---|---|---|---|---|`,
];
for (const step of steps)
  for (const row of step.rows) {
    const xs = all.map((f) => f[row.key]).filter((v) => typeof v === 'number');
    if (xs.length === 0) continue;
    const m = median(xs);
    const goal = row.goal ? fmt(row.goal, row.unit) : '';
    const ratio = row.goal ? (m / row.goal).toFixed(2) : '';
    lines.push(`| ${row.label} | ${fmt(m, row.unit)} | ${fmt(Math.min(...xs), row.unit)} | ${fmt(Math.max(...xs), row.unit)} | ${goal} | ${ratio} |`);
  }
console.log(lines.join('\n'));
