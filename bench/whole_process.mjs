// The pieces of the node benchmarks' whole-process rows, as whole_process.h
// has them for the C++ ones: the CPU sets (nginx's 2 and the clients' 2 and
// 4, from this process's CPUs: the last eight, or from BENCH_WHOLE_CPUS
// on), a side started as `taskset -c CPUS COMMAND` and timed from its
// spawn to its exit, sides taking turns with the order turning each round
// (BENCH_WHOLE_RUNS rounds, at least 7), medians, nginx as its users run
// it on a set of its own, and the closing line of a figure with its CPU
// set, load, ratio, goal and "met" or "missed".
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { loadavg } from 'node:os';
import { performance } from 'node:perf_hooks';

export const median = (v) => {
  if (v.length === 0) return -1;
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

export const loadText = () => loadavg().map((l) => l.toFixed(1)).join(' ');

export const cpuList = (cpus) => cpus.join(',');

export function rounds() {
  const n = Number(process.env.BENCH_WHOLE_RUNS ?? 7);
  return Math.max(Number.isFinite(n) ? n : 7, 7);
}

// This process's CPUs, as /proc/self/status lists them ("0-3,8,10-11").
function ownCpus() {
  const line = readFileSync('/proc/self/status', 'utf8').split('\n')
    .find((l) => l.startsWith('Cpus_allowed_list:'));
  const cpus = [];
  for (const part of (line ?? '').split(':')[1]?.trim().split(',') ?? []) {
    const [a, b] = part.split('-').map(Number);
    if (!Number.isFinite(a)) continue;
    for (let c = a; c <= (Number.isFinite(b) ? b : a); c++) cpus.push(c);
  }
  return cpus;
}

// { nginx, two, four } as bench_whole_process picks them, or null with
// fewer than 6 CPUs.
export function pickCpus() {
  const all = ownCpus();
  if (all.length < 6) return null;
  let first = all.length >= 8 ? all.length - 8 : 0;
  const want = process.env.BENCH_WHOLE_CPUS;
  if (want !== undefined && want !== '') {
    const at = all.indexOf(Number(want));
    if (at >= 0 && all.length - at >= 6) first = at;
  }
  const c = all.slice(first, first + 6);
  return { nginx: c.slice(0, 2), two: c.slice(2, 4), four: c.slice(2, 6) };
}

// One whole process pinned to `cpus`: its wall time in ms from the spawn
// to its exit, its status and output.
export function runPinned(cpus, command, args, options = {}) {
  const t0 = performance.now();
  const r = spawnSync('taskset', ['-c', cpuList(cpus), command, ...args],
    { encoding: 'utf8', timeout: 600000, maxBuffer: 64 << 20, ...options });
  return { ms: performance.now() - t0, status: r.status, stdout: r.stdout ?? '', stderr: r.stderr ?? '' };
}

// Runs each side's `run(round)` in turn, the order turning each round (a
// side's place moves by one a round). A side's run throws to fail it.
export function alternate(sides) {
  const n = rounds();
  for (let i = 0; i < n; i++) {
    for (let k = 0; k < sides.length; k++) sides[(k + i) % sides.length].run(i);
  }
}

// The same for sides whose runs are asynchronous.
export async function alternateAsync(sides, n = rounds()) {
  for (let i = 0; i < n; i++) {
    for (let k = 0; k < sides.length; k++) await sides[(k + i) % sides.length].run(i);
  }
}

// "[CPUS] WHAT: a ms / b ms = ratio r (goal <= g, medians of n, load x -> y) met"
export function printLine(cpuText, what, a, b, goal, load0, { unit = 'ms', runs = rounds(), digits = 0 } = {}) {
  const ratio = a > 0 && b > 0 ? a / b : -1;
  if (ratio < 0) {
    console.log(`[${cpuText}] ${what}: a side gave no run (goal <= ${goal.toFixed(2)}, load ${load0} -> ` +
                `${loadText()}) missed`);
    return false;
  }
  console.log(`[${cpuText}] ${what}: ${a.toFixed(digits)} ${unit} / ${b.toFixed(digits)} ${unit} = ratio ` +
              `${ratio.toFixed(2)} (goal <= ${goal.toFixed(2)}, medians of ${runs}, load ${load0} -> ` +
              `${loadText()}) ${ratio <= goal ? 'met' : 'missed'}`);
  return ratio <= goal;
}

export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function listening(port) {
  for (let i = 0; i < 400; i++) {
    const up = await new Promise((resolve) => {
      const c = net.connect(port, '127.0.0.1', () => { c.destroy(); resolve(true); })
        .on('error', () => resolve(false));
    });
    if (up) return true;
    await new Promise((r) => setTimeout(r, 25));
  }
  return false;
}

// nginx serving `www` as its users run it (sendfile on, a worker per CPU
// of its set), pinned to `cpus`; its folder `dir`. { port, child }.
export async function startPinnedNginx(dir, www, cpus) {
  const port = await freePort();
  writeFileSync(`${dir}/nginx.conf`, `worker_processes ${cpus.length}; pid ${dir}/nginx.pid; error_log ${dir}/error.log;
events { worker_connections 4096; }
http { access_log off; sendfile on; tcp_nopush on; keepalive_requests 100000;
  client_body_temp_path ${dir}/t1; proxy_temp_path ${dir}/t2; fastcgi_temp_path ${dir}/t3;
  uwsgi_temp_path ${dir}/t4; scgi_temp_path ${dir}/t5;
  server { listen 127.0.0.1:${port}; root ${www}; } }
`);
  const child = spawn('taskset', ['-c', cpuList(cpus), 'nginx', '-e', `${dir}/error.log`, '-p', dir, '-c',
    `${dir}/nginx.conf`, '-g', 'daemon off;'], { stdio: 'ignore' });
  if (await listening(port)) return { port, child };
  child.kill();
  throw new Error('nginx did not start');
}

// A loopback origin that takes connections and never answers, pinned to
// `cpus`: the tasks a running limit lets run wait instead of churning.
// { port, child }.
export async function startSilentOrigin(cpus) {
  const child = spawn('taskset', ['-c', cpuList(cpus), 'python3', '-c', `import socket, time
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1024)
print(s.getsockname()[1], flush=True); time.sleep(3600)`], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve) => child.stdout.once('data', (d) => resolve(Number(String(d).trim()))));
  return { port, child };
}
