// A thousand small files through the add-on beside aria2c, and creating a
// thousand tasks one call at a time.
//
// 1. 1,000 files of 64 KiB from a local nginx (sendfile on, one worker per
//    core), 16 at a time: a whole node process (start, initDAZ, createTasks,
//    startTasks with the running limit at 16, every success heard,
//    unInitDAZ, exit) against a whole `aria2c -i list -j16` process writing
//    the same files into a folder of the same disk. Goal: at most 1.0x.
// 2. 1,000 createTask calls one after another (each answers once its row is
//    committed to the store and its backup), beside the sqlite3 command
//    committing 1,000 rows of the same texts one transaction each with the
//    store's own settings (write-ahead log, synchronous=NORMAL; its own
//    start taken off). Goal: at most 2.0x.
//
// Medians of 7 runs, the two sides taking turns at going first; the load
// average is printed with the figures. Every run's files stay until the end:
// ext4 passes over the inodes of files deleted in the last minutes when it
// makes a file, so a run deleted before the next would slow that one down. Run by scripts/run-bench.sh as
// `node bench/corve_node_small_files.bench.mjs` with JV_BUILD_DIR set.
import { createRequire } from 'node:module';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, rmSync, statSync, writeFileSync, chmodSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import net from 'node:net';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const buildDir = process.env.JV_BUILD_DIR ?? path.resolve('build');
const addonPath = path.join(buildDir, 'corve-node/corve_node.node');
const kFiles = 1000;
const kSize = 64 * 1024;
const kAtOnce = 16;
const kRuns = 7;
const kCreateGoalRatio = 2.0;
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

function privateEnv(root) {
  const env = { PATH: process.env.PATH, JV_BUILD_DIR: buildDir, JV_PTL_UPNP: 'off' };
  for (const name of ['HOME', 'XDG_DATA_HOME', 'XDG_STATE_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME']) {
    env[name] = path.join(root, name.toLowerCase());
    mkdirSync(env[name], { recursive: true, mode: 0o700 });
  }
  return env;
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function startNginx(dir) {
  const port = await freePort();
  const www = path.join(dir, 'www');
  mkdirSync(www, { recursive: true });
  chmodSync(dir, 0o711);
  chmodSync(www, 0o755);
  for (let i = 0; i < kFiles; i++) {
    const body = Buffer.alloc(kSize, i & 0xff);
    body.writeUInt32LE(i, 0);
    writeFileSync(path.join(www, `s${i}.bin`), body);
  }
  // As its users run it: a worker per core, sendfile on, keep-alive.
  writeFileSync(path.join(dir, 'nginx.conf'), `worker_processes auto; pid ${dir}/nginx.pid; error_log ${dir}/error.log;
events { worker_connections 1024; }
http { access_log off; sendfile on; tcp_nopush on; keepalive_requests 10000;
  client_body_temp_path ${dir}/t1; proxy_temp_path ${dir}/t2; fastcgi_temp_path ${dir}/t3;
  uwsgi_temp_path ${dir}/t4; scgi_temp_path ${dir}/t5;
  server { listen 127.0.0.1:${port}; root ${www}; } }
`);
  const child = spawn('nginx', ['-e', `${dir}/error.log`, '-p', dir, '-c', `${dir}/nginx.conf`, '-g', 'daemon off;'],
    { stdio: 'ignore' });
  for (let i = 0; i < 200; i++) {
    const up = await new Promise((resolve) => {
      const c = net.connect(port, '127.0.0.1', () => { c.destroy(); resolve(true); }).on('error', () => resolve(false));
    });
    if (up) return { port, child };
    await new Promise((r) => setTimeout(r, 25));
  }
  child.kill();
  throw new Error('nginx did not start');
}

function allWhole(dir) {
  const files = readdirSync(dir).filter((f) => /^s\d+\.bin$/.test(f));
  return files.length === kFiles && files.every((f) => statSync(path.join(dir, f)).size === kSize);
}

// One whole process; its wall time in ms, or throws.
function timed(cmd, args, options) {
  const t0 = performance.now();
  const r = spawnSync(cmd, args, { encoding: 'utf8', timeout: 600000, ...options });
  const ms = performance.now() - t0;
  if (r.status !== 0) throw new Error(`${cmd} failed (${r.status}): ${r.stderr?.slice(-500)}`);
  return { ms, stdout: r.stdout };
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
  const [port, dl] = process.argv.slice(3);
  const addon = createRequire(import.meta.url)(addonPath);
  if (addon.initDAZ({ version: '1.0.0', autoStart: false }).error !== 0) process.exit(3);
  const t0 = performance.now();
  for (let i = 0; i < kFiles; i++) {
    const r = addon.createTask({ downloadPath: dl, fileName: `c${i}.bin`, fileSize: 1048576, fromType: 1,
                                 url: `http://127.0.0.1:${port}/c${i}.bin?qjtc=0` });
    if (r.error !== 0) process.exit(4);
  }
  const ms = performance.now() - t0;
  addon.unInitDAZ();
  process.stdout.write(`CREATE ${ms.toFixed(1)}\n`);
  process.exit(0);
} else {
  const root = mkdtempSync(path.join(tmpdir(), 'corve-node-small-'));
  chmodSync(root, 0o711);  // nginx's workers may run as another user
  const nginx = await startNginx(path.join(root, 'nginx'));
  // An origin that takes connections and never answers, for the creation
  // runs: the tasks the limit starts wait instead of churning.
  const silent = spawn('python3', ['-c', `import socket, time
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1024)
print(s.getsockname()[1], flush=True); time.sleep(3600)`], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const silentPort = await new Promise((resolve) => silent.stdout.once('data', (d) => resolve(Number(String(d).trim()))));
    const base = `http://127.0.0.1:${nginx.port}`;
    const list = path.join(root, 'aria.list');
    writeFileSync(list, Array.from({ length: kFiles }, (_, i) => `${base}/s${i}.bin\n  out=s${i}.bin\n`).join(''));
    const engine = [], inside = [], aria = [];
    const load0 = loadavg()[0];
    for (let run = 0; run < kRuns; run++) {
      const sides = [
        () => {
          const runRoot = path.join(root, `engine-${run}`);
          const dl = path.join(runRoot, 'dl');
          mkdirSync(dl, { recursive: true });
          const r = timed(process.execPath, [new URL(import.meta.url).pathname, 'download', base, dl],
                          { env: privateEnv(runRoot) });
          if (!allWhole(dl)) throw new Error('engine run left files short');
          engine.push(r.ms);
          inside.push(Number(/INSIDE (\S+)/.exec(r.stdout)[1]));
        },
        () => {
          const dl = path.join(root, `aria-${run}`);
          mkdirSync(dl);
          aria.push(timed('aria2c', ['-q', '-j', String(kAtOnce), '--allow-overwrite=true', '--file-allocation=none',
                                     '--auto-file-renaming=false', '-d', dl, '-i', list]).ms);
          if (!allWhole(dl)) throw new Error('aria2c left files short');
        },
      ];
      if (run % 2) sides.reverse();
      for (const side of sides) side();
    }
    const e = median(engine), a = median(aria), ratio = e / a;
    console.log(`${kFiles} files of ${kSize / 1024} KiB, ${kAtOnce} at a time, medians of ${kRuns} alternating runs ` +
                `(load average ${load0.toFixed(1)} -> ${loadavg()[0].toFixed(1)}): corve-node whole process ` +
                `${e.toFixed(0)} ms (createTasks to the last success ${median(inside).toFixed(0)} ms); ` +
                `aria2c -i -j${kAtOnce} whole process ${a.toFixed(0)} ms; ratio ${ratio.toFixed(2)} ` +
                `(goal <= 1.0: ${ratio <= 1.0 ? 'met' : 'missed'})`);

    // Creation one call at a time, beside sqlite3 committing as many rows
    // of the same texts one transaction each.
    const sqlDir = path.join(root, 'sqlite');
    mkdirSync(sqlDir);
    const lines = ['PRAGMA journal_mode=WAL;', 'PRAGMA synchronous=NORMAL;',
                   'CREATE TABLE t(id INTEGER PRIMARY KEY, state INTEGER, param TEXT);'];
    for (let i = 0; i < kFiles; i++) {
      const text = JSON.stringify({ downloadPath: sqlDir, fileName: `c${i}.bin`, fileSize: 1048576, fromType: 1,
                                    url: `http://127.0.0.1:${silentPort}/c${i}.bin?qjtc=0` });
      lines.push(`INSERT INTO t VALUES(${i + 1},0,'${text.replaceAll("'", "''")}');`);
    }
    writeFileSync(path.join(sqlDir, 'rows.sql'), lines.join('\n') + '\n');
    writeFileSync(path.join(sqlDir, 'empty.sql'), 'PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n');
    const creates = [], sqlite = [];
    for (let run = 0; run < kRuns; run++) {
      const sides = [
        () => {
          const runRoot = path.join(root, `create-${run}`);
          const dl = path.join(runRoot, 'dl');
          mkdirSync(dl, { recursive: true });
          const r = timed(process.execPath, [new URL(import.meta.url).pathname, 'create', String(silentPort), dl],
                          { env: privateEnv(runRoot) });
          creates.push(Number(/CREATE (\S+)/.exec(r.stdout)[1]));
        },
        () => {
          const start = timed('sqlite3', [path.join(sqlDir, `e${run}.db`), `.read ${path.join(sqlDir, 'empty.sql')}`]).ms;
          sqlite.push(timed('sqlite3', [path.join(sqlDir, `r${run}.db`), `.read ${path.join(sqlDir, 'rows.sql')}`]).ms - start);
        },
      ];
      if (run % 2) sides.reverse();
      for (const side of sides) side();
    }
    const c = median(creates), s = median(sqlite), cr = c / s;
    console.log(`${kFiles} createTask calls one after another, medians of ${kRuns} alternating runs ` +
                `(load average ${loadavg()[0].toFixed(1)}): ${c.toFixed(0)} ms; sqlite3 committing ${kFiles} rows ` +
                `one transaction each (WAL, synchronous=NORMAL) ${s.toFixed(0)} ms; ratio ${cr.toFixed(2)} ` +
                `(goal <= ${kCreateGoalRatio.toFixed(1)}: ${cr <= kCreateGoalRatio ? 'met' : 'missed'})`);
  } finally {
    silent.kill();
    nginx.child.kill();
    rmSync(root, { recursive: true, force: true });
  }
}
