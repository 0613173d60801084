// What the add-on acknowledges survives kill -9: a create or delete answered
// with error 0 is in (or gone from) the store after a restart, and an id once
// answered is never answered again for another task. A delete whose rows the
// store cannot commit (its file system full) answers an error instead.
//
// The child node runs the real engine; the parent kills it with SIGKILL
// within 50 ms of an acknowledgement and checks the next run's task list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { addonPath, privateWorld, realEngineSkip, runChild } from './harness.mjs';

const skipStandIn = realEngineSkip();

// One run of the child: reports the stored tasks ("TASKS [ids]"), then
// creates (one by one and in threes) and deletes tasks until it is killed,
// printing each acknowledgement ("ACK create <id>", "ACK delete <id>") once
// the add-on answered 0.
function childScript(dl, round) {
  return `
import { createRequire } from 'node:module';
const addon = createRequire(import.meta.url)(${JSON.stringify(addonPath)});
const say = (line) => process.stdout.write(line + '\\n');
const init = addon.initDAZ({ version: '1.0.0', autoStart: false });
if (init.error !== 0) { say('INIT ' + init.error); process.exit(3); }
const stored = addon.getAllTasks(7).map((t) => t.taskId);
say('TASKS ' + JSON.stringify(stored));
const alive = [...stored];
// Nothing listens on port 9: a started task fails at once, nothing downloads.
const opts = (n) => ({ downloadPath: ${JSON.stringify(dl)}, fileName: 'r${round}-' + n + '.bin', fileSize: 0,
                       fromType: 1, url: 'http://127.0.0.1:9/r${round}/' + n });
let n = 0;
for (let step = 0; step < 100000; step++) {
  if (step % 3 === 0 && alive.length > 0) {
    const id = alive.splice(Math.floor(Math.random() * alive.length), 1)[0];
    say('TRY delete ' + id);
    const r = addon.deleteTasks({ taskIds: [id] });
    if (r.error === 0) say('ACK delete ' + id);
    else say('FAIL delete ' + id + ' ' + r.error);
  } else if (step % 3 === 1) {
    const rs = addon.createTasks([opts(n++), opts(n++), opts(n++)]);
    for (const r of rs) {
      if (r.error === 0) { say('ACK create ' + r.taskId); alive.push(r.taskId); }
      else say('FAIL create ' + r.error);
    }
  } else {
    const r = addon.createTask(opts(n++));
    if (r.error === 0) { say('ACK create ' + r.taskId); alive.push(r.taskId); }
    else say('FAIL create ' + r.error);
  }
  await new Promise((resolve) => setImmediate(resolve));
}
`;
}

// Runs one round: resolves with the stored ids it reported and the
// acknowledgements printed before the kill.
function runRound(world, script) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [script], { env: world.env, stdio: ['ignore', 'pipe', 'pipe'] });
    const round = { stored: null, created: [], deleted: [], tried: [], failures: [], stderr: '', acks: 0 };
    const armAt = 1 + Math.floor(Math.random() * 5);
    let killTimer = null;
    const guard = setTimeout(() => child.kill('SIGKILL'), 20000);
    child.stderr.on('data', (d) => { round.stderr += d; });
    createInterface({ input: child.stdout }).on('line', (line) => {
      const [word, kind, rest] = line.split(' ');
      if (word === 'TASKS') round.stored = JSON.parse(line.slice(6));
      else if (word === 'ACK') {
        (kind === 'create' ? round.created : round.deleted).push(Number(rest));
        // One of the first acknowledgements arms the kill: 0-50 ms later,
        // while the child goes on creating and deleting.
        if (!killTimer && ++round.acks >= armAt)
          killTimer = setTimeout(() => child.kill('SIGKILL'), Math.floor(Math.random() * 51));
      } else if (word === 'TRY') round.tried.push(Number(rest));
      else if (word === 'FAIL' || word === 'INIT') round.failures.push(line);
    });
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(guard);
      clearTimeout(killTimer);
      resolve({ ...round, code, signal });
    });
  });
}

test('30 kills within 50 ms of an acknowledged create or delete lose nothing and reuse no id',
  { skip: skipStandIn, timeout: 600000 }, async () => {
    const world = privateWorld();
    const dl = path.join(world.root, 'dl');
    mkdirSync(dl);
    const present = new Set();  // acknowledged created, not acknowledged deleted
    const gone = new Set();     // acknowledged deleted
    const answered = new Set(); // every id ever answered for a create
    let kills = 0;
    for (let round = 0; round < 40 && kills < 30; round++) {
      const script = path.join(world.root, `round-${round}.mjs`);
      writeFileSync(script, childScript(dl, round));
      const r = await runRound(world, script);
      assert.deepEqual(r.failures, [], `round ${round}: ${r.stderr}`);
      assert.ok(r.stored, `round ${round} reported no task list: ${r.stderr}`);
      const stored = new Set(r.stored);
      for (const id of present) assert.ok(stored.has(id), `round ${round}: acknowledged task ${id} lost`);
      for (const id of gone) assert.ok(!stored.has(id), `round ${round}: deleted task ${id} came back`);
      // A task whose create was under way at the kill may be there: its id
      // then counts as given out.
      for (const id of stored) answered.add(id);
      for (const id of r.created) {
        assert.ok(!answered.has(id), `round ${round}: id ${id} answered a second time`);
        answered.add(id);
        present.add(id);
      }
      for (const id of r.deleted) gone.add(id);
      // A delete under way at the kill may or may not have been committed.
      for (const id of r.tried) present.delete(id);
      if (r.signal === 'SIGKILL' && r.created.length + r.deleted.length > 0) ++kills;
    }
    assert.ok(kills >= 30, `only ${kills} kills after an acknowledgement`);
    assert.ok(gone.size > 0 && present.size > 0, `${gone.size} deleted, ${present.size} present`);
    // The last word: a clean run lists exactly the acknowledged tasks that
    // were not deleted, give or take the ones under way at the last kill.
    const { status, stderr, result } = runChild(world, `
      addon.initDAZ({ version: '1.0.0', autoStart: false });
      report(addon.getAllTasks(7).map((t) => t.taskId));
      addon.unInitDAZ();`);
    assert.equal(status, 0, stderr);
    for (const id of present) assert.ok(result.includes(id), `task ${id} lost at the end`);
    for (const id of gone) assert.ok(!result.includes(id), `task ${id} came back at the end`);
  });

// A private mount namespace with a tmpfs as the store's folder: a user
// namespace (unshare -r) where the system allows it, root's own otherwise.
function mountNamespace() {
  const tries = process.getuid?.() === 0 ? [['-m'], ['-r', '-m']] : [['-r', '-m']];
  for (const flags of tries) {
    const probe = spawnSync('unshare', [...flags, '--propagation', 'private', 'sh', '-c',
      'd=$(mktemp -d) && mount -t tmpfs -o size=64k tmpfs "$d" && umount "$d"; s=$?; rmdir "$d"; exit $s']);
    if (probe.status === 0) return flags;
  }
  return null;
}
const nsFlags = mountNamespace();

test('a delete on a full file system answers an error and the task stays stored',
  { skip: skipStandIn || (!nsFlags ? 'no mount namespace for a private tmpfs (unshare -m) here' : false),
    timeout: 120000 }, async () => {
    const world = privateWorld();
    const dl = path.join(world.root, 'dl');
    mkdirSync(dl);
    const store = path.join(world.userData, 'daz');
    mkdirSync(store, { recursive: true, mode: 0o700 });
    const script = path.join(world.root, 'full-store-child.mjs');
    writeFileSync(script, `
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import { openSync, writeSync, closeSync, unlinkSync } from 'node:fs';
const report = (value) => process.stdout.write('\\nRESULT:' + JSON.stringify(value) + '\\n');
execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m,mode=0700', 'tmpfs', ${JSON.stringify(store)}]);
const addon = createRequire(import.meta.url)(${JSON.stringify(addonPath)});
const opts = (n) => ({ downloadPath: ${JSON.stringify(dl)}, fileName: n + '.bin', fileSize: 0, fromType: 1,
                       url: 'http://127.0.0.1:9/' + n });
const filler = ${JSON.stringify(path.join(store, 'filler'))};
const fill = () => {
  const fd = openSync(filler, 'w');
  const block = Buffer.alloc(4096, 1);
  try { for (;;) writeSync(fd, block); } catch (e) { if (e.code !== 'ENOSPC') throw e; }
  closeSync(fd);
};
const out = {};
addon.initDAZ({ version: '1.0.0', autoStart: false });
const a = addon.createTask(opts('a')), b = addon.createTask(opts('b')), c = addon.createTask(opts('c'));
out.created = [a, b, c].map((r) => r.error);
out.ids = [a.taskId, b.taskId, c.taskId];
fill();
out.fullDelete = addon.deleteTasks({ taskIds: [a.taskId] }).error;
out.fullDestroy = addon.deleteTasks({ taskIds: [b.taskId], deleteFile: true }).error;
out.fullCreate = addon.createTask(opts('d'));
// A restart while the store is still full: what was not deleted is there.
addon.unInitDAZ();
addon.initDAZ({ version: '1.0.0', autoStart: false });
out.restartedFull = addon.getAllTasks(7).map((t) => t.taskId);
unlinkSync(filler);
out.roomyDelete = addon.deleteTasks({ taskIds: [a.taskId] }).error;
addon.unInitDAZ();
addon.initDAZ({ version: '1.0.0', autoStart: false });
out.restarted = addon.getAllTasks(7).map((t) => t.taskId);
out.next = addon.createTask(opts('e'));
addon.unInitDAZ();
report(out);
`);
    const run = spawnSync('unshare', [...nsFlags, '--propagation', 'private', process.execPath, script],
      { env: world.env, encoding: 'utf8', timeout: 100000 });
    assert.equal(run.status, 0, `${run.stderr}\nlog:\n${world.log()}`);
    const line = run.stdout.split('\n').filter((l) => l.startsWith('RESULT:')).pop();
    const out = JSON.parse(line.slice('RESULT:'.length));
    assert.deepEqual(out.created, [0, 0, 0]);
    const [a, b, c] = out.ids;
    // Nothing could be committed: each answer says so (-27: no space).
    assert.equal(out.fullDelete, -27, JSON.stringify(out));
    assert.equal(out.fullDestroy, -27, JSON.stringify(out));
    assert.equal(out.fullCreate.error, -27, JSON.stringify(out));
    assert.equal(out.fullCreate.taskId, 0);
    // The refused deletes left the rows stored: a restart lists the tasks.
    assert.deepEqual(out.restartedFull, [a, b, c], JSON.stringify(out));
    // With room again a delete commits and stays done.
    assert.equal(out.roomyDelete, 0);
    assert.deepEqual(out.restarted, [b, c]);
    assert.equal(out.next.error, 0);
    for (const id of out.ids) assert.notEqual(out.next.taskId, id);
  });

// A create that the store cannot commit (its file system full, the
// download folder on the same one) leaves nothing: no row in the store or
// its backup after a restart, no side file of the task beside where its
// file would be, and its id is never given to a later task. The tasks
// would fail at once (nothing listens on port 9): a refused one that ran
// would leave its side file.
test('a create refused on a full file system leaves no row and no side file',
  { skip: skipStandIn || (!nsFlags ? 'no mount namespace for a private tmpfs (unshare -m) here' : false),
    timeout: 120000 }, async () => {
    const world = privateWorld();
    const store = path.join(world.userData, 'daz');
    mkdirSync(store, { recursive: true, mode: 0o700 });
    const dl = path.join(store, 'dl');
    const script = path.join(world.root, 'full-create-child.mjs');
    writeFileSync(script, `
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import { openSync, writeSync, closeSync, unlinkSync, mkdirSync, readdirSync } from 'node:fs';
const report = (value) => process.stdout.write('\\nRESULT:' + JSON.stringify(value) + '\\n');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m,mode=0700', 'tmpfs', ${JSON.stringify(store)}]);
mkdirSync(${JSON.stringify(dl)});
const addon = createRequire(import.meta.url)(${JSON.stringify(addonPath)});
const opts = (n) => ({ downloadPath: ${JSON.stringify(dl)}, fileName: n + '.bin', fileSize: 0, fromType: 1,
                       url: 'http://127.0.0.1:9/' + n });
const filler = ${JSON.stringify(path.join(store, 'filler'))};
const fill = () => {
  const fd = openSync(filler, 'w');
  const block = Buffer.alloc(4096, 1);
  try { for (;;) writeSync(fd, block); } catch (e) { if (e.code !== 'ENOSPC') throw e; }
  closeSync(fd);
};
// (A shut-down leaves the stores' logs beside them, folded later: on the
// full disk nothing is folded in the first place.)
const out = {};
addon.initDAZ({ version: '1.0.0' });
out.kept = addon.createTask(opts('kept'));
await sleep(1000);
fill();
out.refused = [];
for (let i = 0; i < 3; i++) out.refused.push(addon.createTask(opts('one' + i)));
for (const r of addon.createTasks([opts('many0'), opts('many1')])) out.refused.push(r);
// Its refresh and the automatic start get their chances to run.
await sleep(2500);
addon.unInitDAZ();
unlinkSync(filler);
addon.initDAZ({ version: '1.0.0', autoStart: false });
out.restarted = addon.getAllTasks(7).map((t) => t.taskId);
out.next = addon.createTask(opts('next'));
addon.unInitDAZ();
out.files = readdirSync(${JSON.stringify(dl)});
report(out);
`);
    const run = spawnSync('unshare', [...nsFlags, '--propagation', 'private', process.execPath, script],
      { env: world.env, encoding: 'utf8', timeout: 100000 });
    assert.equal(run.status, 0, `${run.stderr}\nlog:\n${world.log()}`);
    const line = run.stdout.split('\n').filter((l) => l.startsWith('RESULT:')).pop();
    const out = JSON.parse(line.slice('RESULT:'.length));
    const info = JSON.stringify(out);
    assert.equal(out.kept.error, 0, info);
    assert.equal(out.refused.length, 5, info);
    for (const r of out.refused) {
      assert.equal(r.error, -27, info);
      assert.equal(r.taskId, 0, info);
    }
    assert.deepEqual(out.restarted, [out.kept.taskId], info);
    for (const name of ['one0', 'one1', 'one2', 'many0', 'many1'])
      assert.ok(!out.files.some((f) => f.includes(name)), info);
    assert.equal(out.next.error, 0, info);
    assert.ok(out.next.taskId > out.kept.taskId, info);
  });
