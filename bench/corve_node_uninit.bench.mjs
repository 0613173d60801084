// How long unInitDAZ holds node's thread with 10,000 tasks in the store
// (goal: a median under 200 ms), over the real engine with its store in a
// private folder: shut-down stops every task and writes what is not yet
// stored (the rows of the tasks that ran). Beside it an outside reference
// of the same size: the sqlite3 command writing 10,000 rows of the same
// texts in one transaction into a fresh file. Medians of 5 runs, each a
// fresh store, the two sides taking turns; the load average is printed.
//
// Run by scripts/run-bench.sh as `node bench/corve_node_uninit.bench.mjs`
// with JV_BUILD_DIR set to the build tree.
import { createRequire } from 'node:module';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const buildDir = process.env.JV_BUILD_DIR ?? path.resolve('build');
const addonPath = path.join(buildDir, 'corve-node/corve_node.node');
const kTasks = 10000;
const kGoalMs = 200;
const kRuns = 5;
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const fileOptions = (downloads, port, i) => ({ downloadPath: downloads, fileName: `file-${i}.bin`, fileSize: 1048576,
                                               fromType: 1, url: `http://127.0.0.1:${port}/file-${i}.bin?qjtc=0&n=${i}` });

// The add-on keeps module state per process: every measured run is a child
// node with a private HOME and XDG folders.
function privateEnv(root) {
  const env = { PATH: process.env.PATH, JV_BUILD_DIR: buildDir };
  for (const name of ['HOME', 'XDG_DATA_HOME', 'XDG_STATE_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME']) {
    env[name] = path.join(root, name.toLowerCase());
    mkdirSync(env[name], { recursive: true, mode: 0o700 });
  }
  return env;
}

if (process.argv[2] !== 'child') {
  const root = mkdtempSync(path.join(tmpdir(), 'corve-node-uninit-'));
  try {
    // The origin: a loopback socket that takes connections and never
    // answers, so the task the running limit lets run waits and the others
    // stay waiting (a failing origin would end them before the shut-down).
    const silent = spawn('python3', ['-c', `import socket, time
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1024)
print(s.getsockname()[1], flush=True); time.sleep(3600)`], { stdio: ['ignore', 'pipe', 'inherit'] });
    const port = await new Promise((resolve) => silent.stdout.once('data', (d) => resolve(Number(String(d).trim()))));
    // Outside reference: the same number of rows of the same texts in one
    // transaction, by the sqlite3 command into a fresh file. Its own start
    // (the same command on an empty script) is taken off, as the engine's
    // side times unInitDAZ alone; the two sides take turns, run by run.
    const sqlDir = path.join(root, 'sqlite');
    mkdirSync(sqlDir);
    const lines = ['CREATE TABLE t(id INTEGER PRIMARY KEY, state INTEGER, param TEXT);', 'BEGIN;'];
    for (let i = 0; i < kTasks; i++)
      lines.push(`INSERT INTO t VALUES(${i + 1},2,'${JSON.stringify(fileOptions(sqlDir, port, i)).replaceAll("'", "''")}');`);
    lines.push('COMMIT;');
    const sqlFile = path.join(sqlDir, 'rows.sql');
    writeFileSync(sqlFile, lines.join('\n') + '\n');
    const emptyFile = path.join(sqlDir, 'empty.sql');
    writeFileSync(emptyFile, '');
    const sqlite3 = (db, file) => {
      const t0 = performance.now();
      const r = spawnSync('sqlite3', [db, `.read ${file}`]);
      const ms = performance.now() - t0;
      if (r.status !== 0) throw new Error('sqlite3 failed: ' + r.stderr);
      rmSync(db, { force: true });
      return ms;
    };
    const times = [];
    const sqliteTimes = [];
    for (let run = 0; run < kRuns; run++) {
      const runRoot = path.join(root, `run-${run}`);
      mkdirSync(runRoot);
      const out = spawnSync(process.execPath, [new URL(import.meta.url).pathname, 'child', runRoot, String(port)],
        { env: privateEnv(runRoot), encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'], timeout: 600000 });
      const line = (out.stdout ?? '').split('\n').find((l) => l.startsWith('UNINIT '));
      if (out.status !== 0 || !line) throw new Error(`run ${run} failed: ${out.stdout}`);
      times.push(Number(line.split(' ')[1]));
      rmSync(runRoot, { recursive: true, force: true });
      const start = sqlite3(path.join(sqlDir, `e${run}.db`), emptyFile);
      sqliteTimes.push(sqlite3(path.join(sqlDir, `r${run}.db`), sqlFile) - start);
    }
    silent.kill();

    const uninit = median(times), worst = Math.max(...times), sqlite = median(sqliteTimes);
    console.log(`unInitDAZ with ${kTasks} tasks (load average ${loadavg()[0].toFixed(1)}): node thread held ` +
                `${uninit.toFixed(0)} ms median, ${worst.toFixed(0)} ms max over ${kRuns} runs ` +
                `(goal: median < ${kGoalMs} ms: ${uninit < kGoalMs ? 'met' : 'missed'}); ` +
                `sqlite3 writing ${kTasks} rows in one transaction ${sqlite.toFixed(0)} ms; ` +
                `ratio ${(uninit / sqlite).toFixed(2)}`);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
} else {
  const root = process.argv[3];
  const port = Number(process.argv[4]);
  const addon = createRequire(import.meta.url)(addonPath);
  const downloads = path.join(root, 'downloads');
  mkdirSync(downloads);
  const init = addon.initDAZ({ version: '1.0.0', autoStart: true, maxRunningTaskNum: 1 });
  if (init.error !== 0) throw new Error('initDAZ failed: ' + init.error);
  for (let made = 0; made < kTasks; made += 1000) {
    const list = Array.from({ length: Math.min(1000, kTasks - made) }, (_, k) => fileOptions(downloads, port, made + k));
    const results = addon.createTasks(list);
    if (results.some((r) => r.error !== 0)) throw new Error('createTasks failed: ' + JSON.stringify(results[0]));
  }
  const t0 = performance.now();
  const r = addon.unInitDAZ();
  const held = performance.now() - t0;
  if (r.error !== 0) throw new Error('unInitDAZ failed: ' + r.error);
  process.stdout.write(`UNINIT ${held.toFixed(1)}\n`);
}
