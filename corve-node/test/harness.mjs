// What the add-on's node tests share: each scenario runs in a child node of
// its own (the add-on's module state and logger are per process), with a
// private HOME and XDG folders, and hands its findings back as JSON.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const buildDir = process.env.JV_BUILD_DIR ?? path.resolve('build');
export const addonPath = path.join(buildDir, 'corve-node/corve_node.node');
// The same add-on over the engine's recording stand-in, with `__test` hooks.
export const hooksAddonPath = path.join(buildDir, 'corve-node/corve_node_hooks.node');

// A sanitized add-on (scripts/run-tests.sh on the AddressSanitizer tree):
// the child nodes load the sanitizer's runtime first, and keep the run's
// sanitizer options (its leak suppressions). The runtime's own record of the
// thread-local blocks of a module loaded later (the add-on, which node
// opens at run time) can go wrong: the leak check at exit then read an
// address near zero as such a block and died in its own scan ("Tracer
// caught signal 11"). Without that record the check still scans each
// thread's stack and static thread-local storage; it can only report more,
// never less.
function sanitizerEnv() {
  const env = {};
  if (process.env.JV_NODE_PRELOAD) env.LD_PRELOAD = process.env.JV_NODE_PRELOAD;
  for (const name of ['ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']) {
    if (process.env[name] !== undefined) env[name] = process.env[name];
  }
  if (env.LD_PRELOAD) {
    env.LSAN_OPTIONS = [env.LSAN_OPTIONS, 'intercept_tls_get_addr=0'].filter(Boolean).join(':');
  }
  return env;
}

export function privateWorld() {
  const root = mkdtempSync(path.join(tmpdir(), 'corve-node-'));
  process.on('exit', () => rmSync(root, { recursive: true, force: true }));
  const dirs = {};
  for (const name of ['home', 'data', 'state', 'config', 'cache']) {
    dirs[name] = path.join(root, name);
    mkdirSync(dirs[name], { recursive: true, mode: 0o700 });
  }
  const env = {
    PATH: process.env.PATH,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_STATE_HOME: dirs.state,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache,
    // The engine's UPnP switch of the test run (scripts/run-tests.sh).
    ...(process.env.JV_PTL_UPNP !== undefined ? { JV_PTL_UPNP: process.env.JV_PTL_UPNP } : {}),
    ...sanitizerEnv(),
  };
  return {
    root, dirs, env,
    userData: path.join(dirs.data, 'Zubrek'),
    logPath: path.join(dirs.state, 'Zubrek', 'corve_node_addon.log'),
    log() { return existsSync(this.logPath) ? readFileSync(this.logPath, 'utf8') : ''; },
  };
}

// Runs `body` (the text of an async function body that sees `addon`,
// `report(value)`, `sleep(ms)` and `until(done)`) in a child node; gives
// its exit status, output and the reported value. `addon` picks the module
// (the shipped one by default).
export function runChild(world, body, { env = {}, timeout = 60000, addon = addonPath } = {}) {
  const script = path.join(world.root, `child-${Math.random().toString(36).slice(2)}.mjs`);
  writeFileSync(script, `
import { createRequire } from 'node:module';
const addon = createRequire(import.meta.url)(${JSON.stringify(addon)});
const report = (value) => process.stdout.write('\\nRESULT:' + JSON.stringify(value) + '\\n');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Waits until \`done()\`; the limit only keeps a broken run from hanging.
const until = async (done, ms = 20000) => { for (const end = Date.now() + ms; !done() && Date.now() < end;) await sleep(10); };
await (async () => { ${body} })();
`);
  const childEnv = { ...world.env, ...env };
  for (const [k, v] of Object.entries(childEnv)) if (v === undefined) delete childEnv[k];
  const out = spawnSync(process.execPath, [script], { env: childEnv, encoding: 'utf8', timeout });
  const line = (out.stdout ?? '').split('\n').filter((l) => l.startsWith('RESULT:')).pop();
  return {
    status: out.status,
    signal: out.signal,
    stdout: out.stdout,
    stderr: out.stderr,
    result: line ? JSON.parse(line.slice('RESULT:'.length)) : undefined,
  };
}

// Why the end-to-end tests skip the add-on built over the engine's recording
// stand-in (it carries `__test` and downloads nothing); false for the real one.
export function realEngineSkip() {
  const standIn = runChild(privateWorld(), 'report(Boolean(addon.__test));').result;
  return standIn ? "this add-on is built over the engine's stand-in (CORVE_NODE_REAL_ENGINE OFF)" : false;
}

export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// nginx on loopback on a free port, serving `dir`/www (made here); its
// conf, pid, logs and temp folders stay in `dir`. `http` is added to the
// http block (logging), `server` to the server block (rate limits).
export async function startNginx(dir, { http = 'access_log off;', server = '', connections = 64 } = {}) {
  const port = await freePort();
  const www = path.join(dir, 'www');
  mkdirSync(www, { recursive: true });
  // nginx's workers drop to an unprivileged user when it starts as root: they
  // must reach the served files through the private folder.
  chmodSync(dir, 0o711);
  chmodSync(www, 0o755);
  writeFileSync(path.join(dir, 'nginx.conf'), `worker_processes 1; pid ${dir}/nginx.pid; error_log ${dir}/error.log;
events { worker_connections ${connections}; }
http {
  ${http}
  client_body_temp_path ${dir}/t1; proxy_temp_path ${dir}/t2; fastcgi_temp_path ${dir}/t3;
  uwsgi_temp_path ${dir}/t4; scgi_temp_path ${dir}/t5;
  server { listen 127.0.0.1:${port}; root ${www}; ${server} }
}
`);
  const child = spawn('nginx', ['-e', `${dir}/error.log`, '-p', dir, '-c', `${dir}/nginx.conf`, '-g', 'daemon off;'],
    { stdio: 'ignore' });
  for (let i = 0; i < 200; i++) {
    const up = await new Promise((resolve) => {
      const c = net.connect(port, '127.0.0.1', () => { c.destroy(); resolve(true); }).on('error', () => resolve(false));
    });
    if (up) return { port, www, child, accessLog: path.join(dir, 'access.log') };
    await sleep(25);
  }
  child.kill();
  throw new Error('nginx did not start: ' + readFileSync(`${dir}/error.log`, 'utf8'));
}
