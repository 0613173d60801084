// A download into a full file system under node: the task fails once for
// lack of space and the listener hears that failure once. The child node
// runs in a mount namespace of its own (unshare -m) with a 2 MiB tmpfs as
// its download folder, so nothing is mounted where the rest of the system
// sees it. Needs root; skipped with the reason otherwise, and for the add-on
// built over the engine's recording stand-in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { addonPath, privateWorld, runChild } from './harness.mjs';

const standIn = runChild(privateWorld(), 'report(Boolean(addon.__test));').result;
const canMount = process.getuid?.() === 0 &&
  spawnSync('unshare', ['-m', '--propagation', 'private', 'true']).status === 0;
const opts = {
  skip: standIn ? "this add-on is built over the engine's stand-in (CORVE_NODE_REAL_ENGINE OFF)"
    : !canMount ? 'a private mount namespace (unshare -m) needs root; not available here' : false,
  timeout: 120000,
};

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
  writeFileSync(path.join(www, 'big.bin'), Buffer.alloc(8 * 1024 * 1024, 0x5a));
  writeFileSync(path.join(dir, 'nginx.conf'), `worker_processes 1; pid ${dir}/nginx.pid; error_log ${dir}/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${dir}/t1; proxy_temp_path ${dir}/t2; fastcgi_temp_path ${dir}/t3;
  uwsgi_temp_path ${dir}/t4; scgi_temp_path ${dir}/t5;
  server { listen 127.0.0.1:${port}; root ${www}; limit_rate 1m; }
}
`);
  const child = spawn('nginx', ['-e', `${dir}/error.log`, '-p', dir, '-c', `${dir}/nginx.conf`, '-g', 'daemon off;'],
    { stdio: 'ignore' });
  for (let i = 0; i < 200; i++) {
    const up = await new Promise((resolve) => {
      const c = net.connect(port, '127.0.0.1', () => { c.destroy(); resolve(true); }).on('error', () => resolve(false));
    });
    if (up) return { port, child };
    await sleep(25);
  }
  child.kill();
  throw new Error('nginx did not start: ' + readFileSync(`${dir}/error.log`, 'utf8'));
}

test('a download into a full file system reports its failure once', opts, async () => {
  const world = privateWorld();
  const server = await startNginx(world.root);
  try {
    const full = path.join(world.root, 'full');
    const roomy = path.join(world.root, 'roomy');
    mkdirSync(full);
    mkdirSync(roomy);
    const script = path.join(world.root, 'full-disk-child.mjs');
    writeFileSync(script, `
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
const report = (value) => process.stdout.write('\\nRESULT:' + JSON.stringify(value) + '\\n');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=2m,mode=0700', 'tmpfs', ${JSON.stringify(full)}]);
const addon = createRequire(import.meta.url)(${JSON.stringify(addonPath)});
addon.initDAZ({ version: '1.0.0' });
const events = [];
const listener = (id, ev, task) => events.push({ id, ev, state: task.state, errorCode: task.errorCode });
addon.addEventListener(0, listener);
const base = 'http://127.0.0.1:${server.port}/';
const until = async (pred) => { for (let i = 0; i < 1200 && !pred(); i++) await sleep(50); return pred(); };
const t = addon.createTask({ downloadPath: ${JSON.stringify(full)}, fileName: 'big.bin', fileSize: 0, fromType: 1,
                             url: base + 'big.bin?qjtc=0' });
addon.startTasks([t.taskId]);
await until(() => events.some((e) => e.id === t.taskId && e.ev === 4));
// A later task's failure comes after at least one more refresh of the
// first: a repeated report of the first failure would arrive before it.
const marker = addon.createTask({ downloadPath: ${JSON.stringify(roomy)}, fileName: 'missing.bin', fileSize: 0,
                                  fromType: 1, url: base + 'missing.bin?qjtc=0' });
addon.startTasks([marker.taskId]);
await until(() => events.some((e) => e.id === marker.taskId && e.ev === 4));
report({ events: events.filter((e) => e.id === t.taskId), markerDone: events.some((e) => e.id === marker.taskId && e.ev === 4) });
addon.removeEventListener(0, listener);
addon.unInitDAZ();
`);
    const out = spawnSync('unshare', ['-m', '--propagation', 'private', process.execPath, script],
      { env: world.env, encoding: 'utf8', timeout: 100000 });
    assert.equal(out.status, 0, `${out.stderr}\nlog:\n${world.log()}`);
    const line = out.stdout.split('\n').filter((l) => l.startsWith('RESULT:')).pop();
    const { events, markerDone } = JSON.parse(line.slice('RESULT:'.length));
    assert.ok(markerDone, JSON.stringify(events));
    const states = events.map((e) => e.ev);
    assert.equal(states.filter((ev) => ev === 4).length, 1, JSON.stringify(events));
    for (let i = 1; i < states.length; i++) assert.notEqual(states[i], states[i - 1], JSON.stringify(events));
    const failed = events.find((e) => e.ev === 4);
    assert.equal(failed.state, 4);
    assert.equal(failed.errorCode, -27);
  } finally {
    server.child.kill();
  }
});
