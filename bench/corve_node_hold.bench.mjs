// How long the add-on's calls hold node's thread, beside SQLite doing the
// same amount of work timed the same way, on the same pinned CPUs.
//
// 1. createTasks of 200 tasks, 50 calls (the last reaches 10,000 tasks);
//    goal: a median of at most 50 ms (the call answers once the rows are
//    committed to the store and its backup, so its time is mostly the syncs
//    of those commits). Beside it, SQLite committing 200 rows of the same
//    texts in one transaction into a table that grows the same way, with
//    the store's own settings (write-ahead log, synchronous=NORMAL), timed
//    as the add-on's call is: from the call to its return on the calling
//    thread (python's sqlite3 module, a process of its own that waits for
//    each round's word).
// 2. getAllTasks over those 10,000 tasks, 10 calls; goal: at most 100 ms
//    each. Beside it, JSON.parse of 10,000 task objects of the same shape on
//    node's thread.
// 3. One createTasks of 100,000 tasks into an empty store, in a node
//    process of its own each run; goal: a median of at most 3 s. Beside it,
//    SQLite committing 100,000 rows of the same texts in one transaction
//    with the store's settings (python's sqlite3, timed the same way), and
//    both processes whole, from the spawn to the exit.
// The calls are synchronous, so the time one takes is the time node's
// thread is held. The goals are the add-on's own times; the ratios to
// SQLite stand beside them. Both sides run as processes pinned to the same
// CPU set, `taskset -c CPUS`, 4 and then 2 CPUs; the origin the tasks are
// given (a loopback socket that never answers) on 2 CPUs of its own
// (whole_process.mjs picks the sets; BENCH_WHOLE_CPUS=<first> moves them).
// The sides take turns, the order turning each round: call by call in 1
// and 2, process by process over 7 rounds (BENCH_WHOLE_RUNS, at least 7)
// in 3; medians, never the best. Each line gives the CPU set, the load at
// its start and end, the figure, its goal and "met" or "missed".
//
// Run by scripts/run-bench.sh as `node bench/corve_node_hold.bench.mjs`
// with JV_BUILD_DIR set to the build tree.
import { createRequire } from 'node:module';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import readline from 'node:readline';
import {
  alternate, alternateAsync, cpuList, loadText, median, pickCpus, rounds, runPinned, startSilentOrigin,
} from './whole_process.mjs';

const buildDir = process.env.JV_BUILD_DIR ?? path.resolve('build');
const addonPath = path.join(buildDir, 'corve-node/corve_node.node');

const kBatch = 200;
const kBatches = 50;
const kLists = 10;
const kBatchGoalMs = 50;
const kListGoalMs = 100;
const kBig = 100000;
const kBigGoalMs = 3000;

// The add-on keeps module state per process: each measured run is a child
// node with a private HOME and XDG folders.
const privateEnv = (root) => {
  const env = { PATH: process.env.PATH, JV_BUILD_DIR: buildDir, JV_PTL_UPNP: 'off' };
  for (const name of ['HOME', 'XDG_DATA_HOME', 'XDG_STATE_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME']) {
    env[name] = path.join(root, name.toLowerCase());
    mkdirSync(env[name], { recursive: true, mode: 0o700 });
  }
  return env;
};
const taskOptions = (downloads, port, i) => ({ downloadPath: downloads, fileName: `file-${i}.bin`,
                                               fileSize: 1048576, fromType: 1,
                                               url: `http://127.0.0.1:${port}/file-${i}.bin?qjtc=0&n=${i}` });

// SQLite's side, in python's sqlite3 module: `sqlite DB DOWNLOADS PORT`
// reads a count a line and commits that many rows of the same texts as
// taskOptions in one transaction, answering the milliseconds from the call
// to its return.
const kSqliteSide = `import json, sqlite3, sys, time
db, downloads, port = sys.argv[1], sys.argv[2], sys.argv[3]
c = sqlite3.connect(db, isolation_level=None)
c.execute("PRAGMA journal_mode=WAL")
c.execute("PRAGMA synchronous=NORMAL")
c.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, state INTEGER, param TEXT)")
made = 0
for line in sys.stdin:
    n = int(line)
    rows = [(made + i + 1, 0, json.dumps({"downloadPath": downloads, "fileName": "file-%d.bin" % (made + i),
             "fileSize": 1048576, "fromType": 1,
             "url": "http://127.0.0.1:%s/file-%d.bin?qjtc=0&n=%d" % (port, made + i, made + i)},
             separators=(",", ":"))) for i in range(n)]
    t0 = time.perf_counter()
    c.execute("BEGIN")
    c.executemany("INSERT INTO t VALUES(?,?,?)", rows)
    c.execute("COMMIT")
    print("%.3f" % ((time.perf_counter() - t0) * 1000), flush=True)
    made += n
`;

// The SQLite side as a process of its own (it inherits this one's CPUs):
// { commit(n) -> ms, end() }.
function sqliteSide(db, downloads, port) {
  const child = spawn('python3', ['-c', kSqliteSide, db, downloads, String(port)],
                      { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  return {
    async commit(n) {
      child.stdin.write(`${n}\n`);
      const { value, done } = await lines.next();
      if (done) throw new Error('the sqlite side ended');
      return Number(value);
    },
    end() {
      child.stdin.end();
      return new Promise((resolve) => child.once('exit', resolve));
    },
  };
}

const mode = process.argv[2];
if (mode === 'big') {
  // One createTasks of kBig into a fresh store; prints the time it held node.
  const root = process.argv[3];
  const addon = createRequire(import.meta.url)(addonPath);
  const downloads = path.join(root, 'downloads');
  mkdirSync(downloads, { recursive: true });
  addon.initDAZ({ version: '1.0.0', autoStart: false, maxRunningTaskNum: 1 });
  const list = Array.from({ length: kBig }, (_, i) => taskOptions(downloads, 9, i));
  const t0 = performance.now();
  const results = addon.createTasks(list);
  const held = performance.now() - t0;
  addon.unInitDAZ();
  if (results.some((r) => r.error !== 0)) process.exit(4);
  process.stdout.write(`HELD ${held.toFixed(1)}\n`);
} else if (mode === 'bigsql') {
  // SQLite's side of the same: kBig rows in one transaction into a fresh file.
  const root = process.argv[3];
  const side = sqliteSide(path.join(root, 'rows.db'), path.join(root, 'downloads'), 9);
  const ms = await side.commit(kBig);
  await side.end();
  process.stdout.write(`HELD ${ms.toFixed(1)}\n`);
} else if (mode === 'child') {
  // Rows 1 and 2 in this process, which runs on the clients' CPUs.
  const [root, cpuText] = process.argv.slice(3);
  const originCpus = process.argv[5].split(',').map(Number);
  const addon = createRequire(import.meta.url)(addonPath);
  const downloads = path.join(root, 'downloads');
  mkdirSync(downloads);
  const ms = (v) => v.toFixed(1);

  // The origin: a loopback socket that takes connections and never answers,
  // so the one task the running limit lets run waits instead of failing
  // and making room for the next (which would measure the engine's churn).
  const silent = await startSilentOrigin(originCpus);
  const sqlite = sqliteSide(path.join(root, 'rows.db'), downloads, silent.port);
  addon.initDAZ({ version: '1.0.0', autoStart: false, maxRunningTaskNum: 1 });

  // createTasks of 200, 50 times, each beside SQLite's commit of as many
  // rows. The calls come a little apart, as a host's do: each is measured
  // on its own, not behind the rows of the one before.
  let load0 = loadText();
  const createTimes = [], sqliteTimes = [];
  let made = 0;
  await alternateAsync([
    { run: async () => {
      await new Promise((r) => setTimeout(r, 400));
      const list = Array.from({ length: kBatch }, (_, k) => taskOptions(downloads, silent.port, made + k));
      const t0 = performance.now();
      const results = addon.createTasks(list);
      createTimes.push(performance.now() - t0);
      if (results.some((r) => r.error !== 0)) throw new Error('createTasks failed: ' + JSON.stringify(results[0]));
      made += kBatch;
    } },
    { run: async () => {
      await new Promise((r) => setTimeout(r, 400));
      sqliteTimes.push(await sqlite.commit(kBatch));
    } },
  ], kBatches);
  await sqlite.end();
  const create = median(createTimes), lite = median(sqliteTimes);
  console.log(`[${cpuText}] createTasks(${kBatch}), node thread held vs SQLite committing ${kBatch} rows in one ` +
              `transaction (WAL, synchronous=NORMAL), call to return: ${ms(create)} ms / ${ms(lite)} ms = ratio ` +
              `${(create / lite).toFixed(2)} (max ${ms(Math.max(...createTimes))} ms; goal median <= ` +
              `${kBatchGoalMs} ms, the ratio beside it; medians of ${kBatches}, load ${load0} -> ${loadText()}) ` +
              `${create <= kBatchGoalMs ? 'met' : 'missed'}`);

  // getAllTasks over the 10,000 tasks (all from-types), 10 times, each
  // beside JSON.parse of as many task objects.
  const text = JSON.stringify(Array.from({ length: made }, (_, i) => ({
    taskId: i + 1, fileName: `file-${i}.bin`, createTime: 1700000000, updateTime: 1700000000, finishTime: 0,
    state: 0, fileSize: 1048576, downloadSize: 0, downloadSpeed: 0, downloadPath: downloads, vipChannelState: 1,
    errorCode: 0, fromType: 1, gcid: '', url: taskOptions(downloads, silent.port, i).url })));
  load0 = loadText();
  const listTimes = [], parseTimes = [];
  let listed = 0;
  await alternateAsync([
    { run: async () => {
      await new Promise((r) => setTimeout(r, 400));
      const t0 = performance.now();
      listed = addon.getAllTasks(7).length;
      listTimes.push(performance.now() - t0);
    } },
    { run: async () => {
      await new Promise((r) => setTimeout(r, 400));
      const t0 = performance.now();
      JSON.parse(text);
      parseTimes.push(performance.now() - t0);
    } },
  ], kLists);
  addon.unInitDAZ();
  silent.child.kill();
  const list = median(listTimes), listMax = Math.max(...listTimes), parse = median(parseTimes);
  console.log(`[${cpuText}] getAllTasks(${listed}), node thread held vs JSON.parse of ${made} task objects: ` +
              `${ms(list)} ms / ${ms(parse)} ms = ratio ${(list / parse).toFixed(2)} (max ${ms(listMax)} ms; goal ` +
              `<= ${kListGoalMs} ms each call, the ratio beside it; medians of ${kLists}, load ${load0} -> ` +
              `${loadText()}) ${listMax <= kListGoalMs ? 'met' : 'missed'}`);
} else {
  const sets = pickCpus();
  if (!sets) {
    console.log('fewer than 6 CPUs: no pinned rows (the origin needs 2 of its own, the clients 4) missed');
    process.exit(0);
  }
  const root = mkdtempSync(path.join(tmpdir(), 'corve-node-bench-'));
  const self = new URL(import.meta.url).pathname;
  try {
    console.log(`the add-on's hold on node's thread beside SQLite, taskset-pinned, the origin on CPUs ` +
                `${cpuList(sets.nginx)}; the order turning each round; load ${loadText()}`);
    for (const clients of [sets.four, sets.two]) {
      const cpuText = `${clients.length} CPUs ${cpuList(clients)}, the origin on ${cpuList(sets.nginx)}`;
      const holdRoot = path.join(root, `hold-${clients.length}`);
      mkdirSync(holdRoot);
      const out = runPinned(clients, process.execPath, [self, 'child', holdRoot, cpuText, cpuList(sets.nginx)],
                            { env: privateEnv(holdRoot), stdio: 'inherit' });
      if (out.status !== 0) {
        console.log(`[${cpuText}] the hold rows failed (${out.status}) missed`);
        process.exitCode = 1;
      }
      rmSync(holdRoot, { recursive: true, force: true });

      // createTasks of kBig beside SQLite committing as many rows, each in
      // a whole process of its own.
      const load0 = loadText();
      const big = { held: [], whole: [] }, lite = { held: [], whole: [] };
      const side = (name, into) => ({ run: (run) => {
        const runRoot = path.join(root, `${name}-${clients.length}-${run}`);
        mkdirSync(path.join(runRoot, 'downloads'), { recursive: true });
        const r = runPinned(clients, process.execPath, [self, name, runRoot], { env: privateEnv(runRoot) });
        const line = r.stdout.split('\n').find((l) => l.startsWith('HELD '));
        if (r.status !== 0 || !line) throw new Error(`${name} run ${run} failed: ${r.stderr.slice(-500)}`);
        into.held.push(Number(line.split(' ')[1]));
        into.whole.push(r.ms);
        rmSync(runRoot, { recursive: true, force: true });
      } });
      alternate([side('big', big), side('bigsql', lite)]);
      const held = median(big.held);
      console.log(`[${cpuText}] createTasks(${kBig}) into an empty store, node thread held vs SQLite committing ` +
                  `${kBig} rows in one transaction (WAL, synchronous=NORMAL), call to return: ` +
                  `${held.toFixed(0)} ms / ${median(lite.held).toFixed(0)} ms = ratio ` +
                  `${(held / median(lite.held)).toFixed(2)} (goal median <= ${kBigGoalMs} ms, the ratio beside it; ` +
                  `medians of ${rounds()}, load ${load0} -> ${loadText()}) ${held <= kBigGoalMs ? 'met' : 'missed'}`);
      const whole = median(big.whole), wholeLite = median(lite.whole);
      console.log(`[${cpuText}]   beside it, the same processes whole from spawn to exit, node (start, initDAZ, ` +
                  `createTasks, unInitDAZ) vs python3's sqlite3 (start, the transaction): ${whole.toFixed(0)} ms / ` +
                  `${wholeLite.toFixed(0)} ms = ratio ${(whole / wholeLite).toFixed(2)} (no goal of its own, medians ` +
                  `of ${rounds()}, load ${load0} -> ${loadText()})`);
    }
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}
