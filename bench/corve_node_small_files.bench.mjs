// A thousand small files through the add-on beside aria2c, and creating a
// thousand tasks one call at a time, whole process against whole process.
//
// 1. 1,000 files of 64 KiB from a local nginx, 16 at a time: a whole node
//    process (start, initDAZ, createTasks, startTasks with the running limit
//    at 16, every success heard, unInitDAZ, exit) against a whole
//    `aria2c -i list -j16` process writing the same files into a folder of
//    the same disk. Goal: at most 1.0x.
// 2. 1,000 createTask calls one after another (each answers once its row is
//    committed to the store and its backup) in a whole node process (start,
//    initDAZ, the calls, unInitDAZ, exit), against a whole sqlite3 process
//    committing 1,000 rows of the same texts one transaction each with the
//    store's own settings (write-ahead log, synchronous=NORMAL). Goal: at
//    most 2.0x. The same again with each side's empty run taken off (node
//    with no call, sqlite3 with the settings alone), so that node's start
//    is not counted against it.
//
// Both sides are started the same way, `taskset -c CPUS COMMAND`, on the
// same CPU set, 4 and then 2 CPUs, and timed from the spawn to the exit;
// nginx (sendfile on, a worker per CPU of its set) and the silent origin of
// the creations on 2 CPUs of their own (whole_process.mjs picks the sets;
// BENCH_WHOLE_CPUS=<first> moves them). Medians of 7 rounds
// (BENCH_WHOLE_RUNS, at least 7), the order of the sides turning each
// round; never the best. Each line gives the CPU set, the load at its start
// and end, the ratio, its goal and "met" or "missed". Every run's files
// stay until the end: ext4 passes over the inodes of files deleted in the
// last minutes when it makes a file, so a run deleted before the next would
// slow that one down. Run by scripts/run-bench.sh as
// `node bench/corve_node_small_files.bench.mjs` with JV_BUILD_DIR set.
import { createRequire } from 'node:module';
import { mkdtempSync, mkdirSync, readdirSync, rmSync, statSync, writeFileSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import {
  alternate, cpuList, loadText, median, pickCpus, printLine, rounds, runPinned, startPinnedNginx, startSilentOrigin,
} from './whole_process.mjs';

const buildDir = process.env.JV_BUILD_DIR ?? path.resolve('build');
const addonPath = path.join(buildDir, 'corve-node/corve_node.node');
const kFiles = 1000;
const kSize = 64 * 1024;
const kAtOnce = 16;
const kDownloadGoal = 1.0;
const kCreateGoalRatio = 2.0;

function privateEnv(root) {
  const env = { PATH: process.env.PATH, JV_BUILD_DIR: buildDir, JV_PTL_UPNP: 'off' };
  for (const name of ['HOME', 'XDG_DATA_HOME', 'XDG_STATE_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME']) {
    env[name] = path.join(root, name.toLowerCase());
    mkdirSync(env[name], { recursive: true, mode: 0o700 });
  }
  return env;
}

function makeServedFiles(www) {
  mkdirSync(www, { recursive: true });
  chmodSync(www, 0o755);
  for (let i = 0; i < kFiles; i++) {
    const body = Buffer.alloc(kSize, i & 0xff);
    body.writeUInt32LE(i, 0);
    writeFileSync(path.join(www, `s${i}.bin`), body);
  }
}

function allWhole(dir) {
  const files = readdirSync(dir).filter((f) => /^s\d+\.bin$/.test(f));
  return files.length === kFiles && files.every((f) => statSync(path.join(dir, f)).size === kSize);
}

// One whole pinned process; its wall time in ms and output, or throws.
function timed(cpus, cmd, args, options) {
  const r = runPinned(cpus, cmd, args, options);
  if (r.status !== 0) throw new Error(`${cmd} failed (${r.status}): ${r.stderr.slice(-500)}`);
  return r;
}

if (process.argv[2] === 'download') {
  // The measured node process: its whole run counts.
  const [base, dl] = process.argv.slice(3);
  const addon = createRequire(import.meta.url)(addonPath);
  if (addon.initDAZ({ version: '1.0.0', autoStart: false }).error !== 0) process.exit(3);
  addon.setMaxRunningNum(kAtOnce, 1);
  const finished = new Set();
  let failed = 0;
  let allDone;
  const done = new Promise((resolve) => { allDone = resolve; });
  const failures = new Map();
  addon.addEventListener(0, (id, ev, task) => {
    if (ev === 1) finished.add(id);
    if (ev === 4) {
      failed++;
      failures.set(task?.errorCode ?? task?.failedCode ?? 'unknown', (failures.get(task?.errorCode ?? 'unknown') ?? 0) + 1);
      if (failed === 1) process.stderr.write(`task failed: ${JSON.stringify(task)}\n`);
    }
    if (finished.size + failed >= kFiles) allDone();
  });
  const t0 = performance.now();
  const made = addon.createTasks(Array.from({ length: kFiles }, (_, i) =>
    ({ downloadPath: dl, fileName: `s${i}.bin`, fileSize: 0, fromType: 1, url: `${base}/s${i}.bin?qjtc=0` })));
  if (made.some((r) => r.error !== 0)) process.exit(4);
  addon.startTasks(made.map((r) => r.taskId));
  await done;
  const inside = performance.now() - t0;
  addon.unInitDAZ();
  process.stdout.write(`INSIDE ${inside.toFixed(1)} FAILED ${failed} ${JSON.stringify([...failures])}\n`);
  process.exit(failed === 0 ? 0 : 5);
} else if (process.argv[2] === 'create') {
  // COUNT createTask calls (none for a side's empty run).
  const [port, dl, count] = process.argv.slice(3);
  const addon = createRequire(import.meta.url)(addonPath);
  if (addon.initDAZ({ version: '1.0.0', autoStart: false }).error !== 0) process.exit(3);
  const t0 = performance.now();
  for (let i = 0; i < Number(count); i++) {
    const r = addon.createTask({ downloadPath: dl, fileName: `c${i}.bin`, fileSize: 1048576, fromType: 1,
                                 url: `http://127.0.0.1:${port}/c${i}.bin?qjtc=0` });
    if (r.error !== 0) process.exit(4);
  }
  const ms = performance.now() - t0;
  addon.unInitDAZ();
  process.stdout.write(`CREATE ${ms.toFixed(1)}\n`);
  process.exit(0);
} else {
  const sets = pickCpus();
  if (!sets) {
    console.log('fewer than 6 CPUs: no whole-process rows (nginx needs 2 of its own, the clients 4) missed');
    process.exit(0);
  }
  const root = mkdtempSync(path.join(tmpdir(), 'corve-node-small-'));
  chmodSync(root, 0o711);  // nginx's workers may run as another user
  const nginxDir = path.join(root, 'nginx');
  mkdirSync(nginxDir);
  chmodSync(nginxDir, 0o711);
  makeServedFiles(path.join(nginxDir, 'www'));
  const nginx = await startPinnedNginx(nginxDir, path.join(nginxDir, 'www'), sets.nginx);
  const silent = await startSilentOrigin(sets.nginx);
  const self = new URL(import.meta.url).pathname;
  try {
    const base = `http://127.0.0.1:${nginx.port}`;
    const list = path.join(root, 'aria.list');
    writeFileSync(list, Array.from({ length: kFiles }, (_, i) => `${base}/s${i}.bin\n  out=s${i}.bin\n`).join(''));
    const sqlDir = path.join(root, 'sqlite');
    mkdirSync(sqlDir);
    const lines = ['PRAGMA journal_mode=WAL;', 'PRAGMA synchronous=NORMAL;',
                   'CREATE TABLE t(id INTEGER PRIMARY KEY, state INTEGER, param TEXT);'];
    for (let i = 0; i < kFiles; i++) {
      const text = JSON.stringify({ downloadPath: sqlDir, fileName: `c${i}.bin`, fileSize: 1048576, fromType: 1,
                                    url: `http://127.0.0.1:${silent.port}/c${i}.bin?qjtc=0` });
      lines.push(`INSERT INTO t VALUES(${i + 1},0,'${text.replaceAll("'", "''")}');`);
    }
    writeFileSync(path.join(sqlDir, 'rows.sql'), lines.join('\n') + '\n');
    writeFileSync(path.join(sqlDir, 'empty.sql'), 'PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n');
    console.log(`whole process against whole process, taskset-pinned, nginx (sendfile on, ${sets.nginx.length} ` +
                `workers) and the silent origin on CPUs ${cpuList(sets.nginx)}; medians of ${rounds()} rounds, the ` +
                `order turning each round; load ${loadText()}`);
    for (const clients of [sets.four, sets.two]) {
      const cpuText = `${clients.length} CPUs ${cpuList(clients)}, nginx on ${cpuList(sets.nginx)}`;
      const tag = clients.length;

      // 1,000 small files: node over the add-on against aria2c.
      let load0 = loadText();
      const engine = [], inside = [], aria = [];
      alternate([
        { run: (run) => {
          const runRoot = path.join(root, `engine-${tag}-${run}`);
          const dl = path.join(runRoot, 'dl');
          mkdirSync(dl, { recursive: true });
          const r = timed(clients, process.execPath, [self, 'download', base, dl], { env: privateEnv(runRoot) });
          if (!allWhole(dl)) throw new Error('engine run left files short');
          engine.push(r.ms);
          inside.push(Number(/INSIDE (\S+)/.exec(r.stdout)[1]));
        } },
        { run: (run) => {
          const dl = path.join(root, `aria-${tag}-${run}`);
          mkdirSync(dl);
          aria.push(timed(clients, 'aria2c', ['-q', '-j', String(kAtOnce), '--allow-overwrite=true',
                                              '--file-allocation=none', '--auto-file-renaming=false', '-d', dl,
                                              '-i', list]).ms);
          if (!allWhole(dl)) throw new Error('aria2c left files short');
        } },
      ]);
      printLine(cpuText, `${kFiles} files of ${kSize / 1024} KiB, ${kAtOnce} at a time, corve-node whole process ` +
                `vs aria2c -i -j${kAtOnce} whole process`, median(engine), median(aria), kDownloadGoal, load0);
      console.log(`[${cpuText}]   inside the node process, createTasks to the last success ` +
                  `${median(inside).toFixed(0)} ms (median; load ${loadText()})`);

      // Creation one call at a time, beside sqlite3 committing as many rows
      // of the same texts one transaction each; and each side's empty run.
      load0 = loadText();
      const creates = [], createsEmpty = [], inCalls = [], sqlite = [], sqliteEmpty = [];
      const node = (run, count, into) => {
        const runRoot = path.join(root, `create-${tag}-${run}-${count}`);
        const dl = path.join(runRoot, 'dl');
        mkdirSync(dl, { recursive: true });
        const r = timed(clients, process.execPath, [self, 'create', String(silent.port), dl, String(count)],
                        { env: privateEnv(runRoot) });
        into.push(r.ms);
        if (count > 0) inCalls.push(Number(/CREATE (\S+)/.exec(r.stdout)[1]));
      };
      const lite = (run, sql, into) => {
        into.push(timed(clients, 'sqlite3', [path.join(sqlDir, `${sql}-${tag}-${run}.db`),
                                             `.read ${path.join(sqlDir, `${sql}.sql`)}`]).ms);
      };
      alternate([
        { run: (run) => node(run, kFiles, creates) },
        { run: (run) => lite(run, 'rows', sqlite) },
        { run: (run) => node(run, 0, createsEmpty) },
        { run: (run) => lite(run, 'empty', sqliteEmpty) },
      ]);
      printLine(cpuText, `${kFiles} createTask calls one after another, node whole process vs sqlite3 whole ` +
                `process committing ${kFiles} rows one transaction each (WAL, synchronous=NORMAL)`,
                median(creates), median(sqlite), kCreateGoalRatio, load0);
      printLine(cpuText, `the same, each side's empty run taken off (node ${median(createsEmpty).toFixed(0)} ms: ` +
                `start, initDAZ, unInitDAZ; sqlite3 ${median(sqliteEmpty).toFixed(0)} ms: the settings alone)`,
                median(creates) - median(createsEmpty), median(sqlite) - median(sqliteEmpty), kCreateGoalRatio,
                load0);
      console.log(`[${cpuText}]   inside the node process, the ${kFiles} calls took ${median(inCalls).toFixed(0)} ` +
                  `ms (median; load ${loadText()})`);
    }
  } finally {
    silent.child.kill();
    nginx.child.kill();
    rmSync(root, { recursive: true, force: true });
  }
}
