// One whole node process over the add-on, for bench_whole_process to time
// from exec to exit beside an outside tool timed the same way (not run by
// itself: run-bench.sh runs *.bench.mjs only).
//
//   node corve_node_once.mjs ADDON download LIST DIR LIMIT
//     initDAZ, a task per "URL NAME" line of LIST into DIR, LIMIT running at
//     once, startTasks, every success heard, unInitDAZ, exit 0.
//   node corve_node_once.mjs ADDON create COUNT DIR URL
//     initDAZ, COUNT createTask calls one after another (none of the tasks
//     runs: the running limit is 0), unInitDAZ.
//   node corve_node_once.mjs ADDON createTasks COUNT DIR URL
//     initDAZ, one createTasks of COUNT tasks (none runs), unInitDAZ.
// Prints "UNINIT_MS <ms>" (the time of unInitDAZ) on standard output.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';

const [addonPath, mode, ...rest] = process.argv.slice(2);
const addon = createRequire(import.meta.url)(addonPath);
if (addon.initDAZ({ version: '1.0.0', autoStart: false }).error !== 0) process.exit(3);

function stop(code) {
  const u0 = performance.now();
  addon.unInitDAZ();
  const ms = performance.now() - u0;
  process.stdout.write(`UNINIT_MS ${ms.toFixed(1)}\n`, () => process.exit(code));
}

if (mode === 'download') {
  const [list, dir, limit] = rest;
  const jobs = readFileSync(list, 'utf8').split('\n').filter(Boolean).map((l) => l.split(' '));
  addon.setMaxRunningNum(Number(limit), 1);
  // A task's success may be heard more than once: tasks are counted, not
  // events.
  const done = new Set(), failed = new Set();
  let allDone;
  const ended = new Promise((resolve) => { allDone = resolve; });
  const listener = (id, ev) => {
    if (ev === 1) done.add(id);
    if (ev === 4) failed.add(id);
    if (done.size + failed.size >= jobs.length) allDone();
  };
  addon.addEventListener(0, listener);
  const made = addon.createTasks(jobs.map(([url, name]) =>
    ({ downloadPath: dir, fileName: name, fileSize: 0, fromType: 1, url })));
  if (made.some((r) => r.error !== 0)) process.exit(4);
  addon.startTasks(made.map((r) => r.taskId));
  await ended;
  // The listener keeps node's loop alive: it goes before the engine does.
  addon.removeEventListener(0, listener);
  stop(failed.size === 0 ? 0 : 5);
} else if (mode === 'create' || mode === 'createTasks') {
  const [count, dir, url] = rest;
  // These rows time creations, as the rows SQLite writes beside them: no
  // new task runs. (Run, each would ask the origin for a file it does not
  // have, end at once and start the next: the downloads' own cost, which
  // other rows time.)
  addon.setMaxRunningNum(0, 1);
  const task = (i) => ({ downloadPath: dir, fileName: `c${i}.bin`, fileSize: 1048576, fromType: 1,
                         url: `${url}/c${i}.bin?qjtc=0` });
  if (mode === 'create') {
    for (let i = 0; i < Number(count); i++) {
      if (addon.createTask(task(i)).error !== 0) process.exit(4);
    }
  } else {
    const made = addon.createTasks(Array.from({ length: Number(count) }, (_, i) => task(i)));
    if (made.some((r) => r.error !== 0)) process.exit(4);
  }
  stop(0);
} else {
  process.exit(2);
}
