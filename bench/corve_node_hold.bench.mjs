// How long the add-on's calls hold node's thread: createTasks of 200 tasks
// (goal: a median of at most 50 ms; the call answers once the rows are
// committed to the store and its backup, so its time is mostly the syncs of
// those commits), getAllTasks over 10,000 tasks (goal at most 100 ms) and
// one createTasks of 100,000 tasks into an empty store (goal: a median of at
// most 3 s over 7 runs, each a fresh store in a node process of its own,
// beside the sqlite3 command writing 100,000 rows of the same texts in one
// transaction with the store's own settings: write-ahead log,
// synchronous=NORMAL; the two take turns),
// over the real engine with its store in a private folder. Each call is
// synchronous, so the time it takes is the time node's thread is held. Beside each figure an outside reference of the same size: the
// sqlite3 command writing 200 rows of the same texts in one transaction
// into a fresh file, and JSON.parse of 10,000 task objects of the same
// shape on node's thread.
//
// Run by scripts/run-bench.sh as `node bench/corve_node_hold.bench.mjs`
// with JV_BUILD_DIR set to the build tree.
import { createRequire } from 'node:module';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const buildDir = process.env.JV_BUILD_DIR ?? path.resolve('build');
const addonPath = path.join(buildDir, 'corve-node/corve_node.node');

// The add-on keeps module state per process: the measured run is a child
// node with a private HOME and XDG folders.
const kBig = 100000;
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const kBigRuns = 7;
const kBigGoalMs = 3000;
const privateEnv = (root) => {
  const env = { PATH: process.env.PATH, JV_BUILD_DIR: buildDir };
  for (const name of ['HOME', 'XDG_DATA_HOME', 'XDG_STATE_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME']) {
    env[name] = path.join(root, name.toLowerCase());
    mkdirSync(env[name], { recursive: true, mode: 0o700 });
  }
  return env;
};
const bigOptions = (downloads, i) => ({ downloadPath: downloads, fileName: `file-${i}.bin`, fileSize: 1048576,
                                        fromType: 1, url: `http://127.0.0.1:9/file-${i}.bin?qjtc=0&n=${i}` });

if (process.argv[2] === 'big') {
  // One createTasks of kBig into a fresh store; prints the time it held node.
  const root = process.argv[3];
  const addon = createRequire(import.meta.url)(addonPath);
  const downloads = path.join(root, 'downloads');
  mkdirSync(downloads);
  addon.initDAZ({ version: '1.0.0', autoStart: false, maxRunningTaskNum: 1 });
  const list = Array.from({ length: kBig }, (_, i) => bigOptions(downloads, i));
  const t0 = performance.now();
  const results = addon.createTasks(list);
  const held = performance.now() - t0;
  addon.unInitDAZ();
  if (results.some((r) => r.error !== 0)) process.exit(4);
  process.stdout.write(`BIG ${held.toFixed(1)}\n`);
} else if (process.argv[2] !== 'child') {
  const root = mkdtempSync(path.join(tmpdir(), 'corve-node-bench-'));
  try {
    const out = spawnSync(process.execPath, [new URL(import.meta.url).pathname, 'child', root],
      { env: privateEnv(path.join(root, 'hold')), stdio: 'inherit', timeout: 600000 });
    process.exitCode = out.status ?? 1;

    // createTasks of kBig beside sqlite3 writing as many rows.
    const sqlDir = path.join(root, 'big-sqlite');
    mkdirSync(sqlDir);
    const rows = Array.from({ length: kBig }, (_, i) =>
      `INSERT INTO t VALUES(${i + 1},0,'${JSON.stringify(bigOptions(sqlDir, i)).replaceAll("'", "''")}');`).join('\n');
    const sqlFile = path.join(sqlDir, 'rows.sql');
    writeFileSync(sqlFile, 'PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n' +
                  `CREATE TABLE t(id INTEGER PRIMARY KEY, state INTEGER, param TEXT);\nBEGIN;\n${rows}\nCOMMIT;\n`);
    const big = [], bigSqlite = [];
    for (let run = 0; run < kBigRuns; run++) {
      const sides = [
        () => {
          const runRoot = path.join(root, `big-${run}`);
          mkdirSync(runRoot);
          const r = spawnSync(process.execPath, [new URL(import.meta.url).pathname, 'big', runRoot],
            { env: privateEnv(runRoot), encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'], timeout: 600000 });
          const line = (r.stdout ?? '').split('\n').find((l) => l.startsWith('BIG '));
          if (r.status !== 0 || !line) throw new Error(`createTasks(${kBig}) run ${run} failed`);
          big.push(Number(line.split(' ')[1]));
          rmSync(runRoot, { recursive: true, force: true });
        },
        () => {
          const db = path.join(sqlDir, `r${run}.db`);
          const t0 = performance.now();
          const r = spawnSync('sqlite3', [db, `.read ${sqlFile}`]);
          bigSqlite.push(performance.now() - t0);
          if (r.status !== 0) throw new Error('sqlite3 failed: ' + r.stderr);
          for (const side of ['', '-wal', '-shm']) rmSync(db + side, { force: true });
        },
      ];
      if (run % 2) sides.reverse();
      for (const side of sides) side();
    }
    const b = median(big), bs = median(bigSqlite);
    console.log(`createTasks(${kBig}) into an empty store, node thread held ${b.toFixed(0)} ms median over ` +
                `${kBigRuns} alternating runs (goal: median <= ${kBigGoalMs} ms: ${b <= kBigGoalMs ? 'met' : 'missed'}); ` +
                `sqlite3 writing ${kBig} rows in one transaction (WAL, synchronous=NORMAL) ${bs.toFixed(0)} ms; ` +
                `ratio ${(b / bs).toFixed(2)}`);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
} else {
  const root = process.argv[3];
  const addon = createRequire(import.meta.url)(addonPath);
  const downloads = path.join(root, 'downloads');
  mkdirSync(downloads);
  const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const ms = (v) => v.toFixed(1);

  // The origin: a loopback socket that takes connections and never answers,
  // so the one task the running limit lets run waits instead of failing
  // and making room for the next (which would measure the engine's churn).
  const silent = spawn('python3', ['-c', `import socket, time
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1024)
print(s.getsockname()[1], flush=True); time.sleep(3600)`], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve) => silent.stdout.once('data', (d) => resolve(Number(String(d).trim()))));
  const options = (i) => ({ downloadPath: downloads, fileName: `file-${i}.bin`, fileSize: 1048576, fromType: 1,
                            url: `http://127.0.0.1:${port}/file-${i}.bin?qjtc=0&n=${i}` });
  addon.initDAZ({ version: '1.0.0', autoStart: false, maxRunningTaskNum: 1 });

  // createTasks of 200, 50 times (the last one reaches 10,000 tasks). The
  // calls come a little apart, as a host's do: each is measured on its own,
  // not behind the rows of the one before.
  const createTimes = [];
  let made = 0;
  for (let round = 0; round < 50; round++) {
    await new Promise((r) => setTimeout(r, 400));
    const list = Array.from({ length: 200 }, (_, k) => options(made + k));
    const t0 = performance.now();
    const results = addon.createTasks(list);
    createTimes.push(performance.now() - t0);
    if (results.some((r) => r.error !== 0)) throw new Error('createTasks failed: ' + JSON.stringify(results[0]));
    made += 200;
  }
  // getAllTasks over the 10,000 tasks (all from-types), 10 times.
  const listTimes = [];
  let listed = 0;
  for (let round = 0; round < 10; round++) {
    await new Promise((r) => setTimeout(r, 400));
    const t0 = performance.now();
    listed = addon.getAllTasks(7).length;
    listTimes.push(performance.now() - t0);
  }
  addon.unInitDAZ();
  silent.kill();

  // Outside references.
  const sqlDir = path.join(root, 'sqlite');
  mkdirSync(sqlDir);
  const rows = Array.from({ length: 200 }, (_, i) => {
    const o = options(i);
    return `INSERT INTO t VALUES(${i + 1},0,'${JSON.stringify(o).replaceAll("'", "''")}');`;
  }).join('\n');
  const sqlFile = path.join(sqlDir, 'rows.sql');
  writeFileSync(sqlFile, `CREATE TABLE t(id INTEGER PRIMARY KEY, state INTEGER, param TEXT);\nBEGIN;\n${rows}\nCOMMIT;\n`);
  const sqliteTimes = [];
  for (let round = 0; round < 10; round++) {
    const db = path.join(sqlDir, `r${round}.db`);
    const t0 = performance.now();
    const r = spawnSync('sqlite3', [db, `.read ${sqlFile}`]);
    sqliteTimes.push(performance.now() - t0);
    if (r.status !== 0) throw new Error('sqlite3 failed: ' + r.stderr);
  }
  const text = JSON.stringify(Array.from({ length: 10000 }, (_, i) => ({
    taskId: i + 1, fileName: `file-${i}.bin`, createTime: 1700000000, updateTime: 1700000000, finishTime: 0,
    state: 0, fileSize: 1048576, downloadSize: 0, downloadSpeed: 0, downloadPath: downloads, vipChannelState: 1,
    errorCode: 0, fromType: 1, gcid: '', url: options(i).url })));
  const parseTimes = [];
  for (let round = 0; round < 10; round++) {
    const t0 = performance.now();
    JSON.parse(text);
    parseTimes.push(performance.now() - t0);
  }

  const create = median(createTimes), createMax = Math.max(...createTimes), sqlite = median(sqliteTimes);
  const list = median(listTimes), listMax = Math.max(...listTimes), parse = median(parseTimes);
  console.log(`createTasks(200)  node thread held ${ms(create)} ms median, ${ms(createMax)} ms max over 50 calls ` +
              `(goal: median <= 50 ms: ${create <= 50 ? 'met' : 'missed'}); sqlite3 writing 200 rows in one transaction ` +
              `${ms(sqlite)} ms; ratio ${(create / sqlite).toFixed(2)}`);
  console.log(`getAllTasks(${listed}) node thread held ${ms(list)} ms median, ${ms(listMax)} ms max over 10 calls ` +
              `(goal <= 100 ms: ${listMax <= 100 ? 'met' : 'missed'}); JSON.parse of 10,000 task objects ` +
              `${ms(parse)} ms; ratio ${(list / parse).toFixed(2)}`);
}
