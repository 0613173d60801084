// A download into a full file system under node: the task fails once for
// lack of space and the listener hears that failure once. The child node
// runs in a mount namespace of its own (unshare -m) with a 2 MiB tmpfs as
// its download folder, so nothing is mounted where the rest of the system
// sees it. Needs root; skipped with the reason otherwise, and for the add-on
// built over the engine's recording stand-in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { addonPath, privateWorld, realEngineSkip, startNginx as startHarnessNginx } from './harness.mjs';

const canMount = process.getuid?.() === 0 &&
  spawnSync('unshare', ['-m', '--propagation', 'private', 'true']).status === 0;
const opts = {
  skip: realEngineSkip() ||
    (!canMount ? 'a private mount namespace (unshare -m) needs root; not available here' : false),
  timeout: 120000,
};

// nginx sending one 8 MiB file at 1 MiB/s.
async function startNginx(dir) {
  const server = await startHarnessNginx(dir, { server: 'limit_rate 1m;' });
  writeFileSync(path.join(server.www, 'big.bin'), Buffer.alloc(8 * 1024 * 1024, 0x5a));
  return server;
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
