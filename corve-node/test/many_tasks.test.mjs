// Many tasks at once over the real engine: a thousand small files asked for
// at once all finish (under the default running limit and under 16 at a
// time), and unInitDAZ with 10,000 tasks in the store returns with every
// task still there for the next start. Each waits on progress, not on a
// time for the whole run. Skipped for the add-on built over the engine's
// recording stand-in (it carries `__test` and downloads nothing).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { privateWorld, realEngineSkip, runChild, startNginx } from './harness.mjs';

const opts = { skip: realEngineSkip(), timeout: 600000 };
const kFiles = 1000;
const kSmall = 64 * 1024;

// Creates the tasks (one call, or one by one), starts them all with one
// call and waits until every one has finished, or until none has finished
// for 30 s; reports the counts.
function smallFilesChild(base, dl, limit, oneCall) {
  return `
    const base = ${JSON.stringify(base)}, dl = ${JSON.stringify(dl)};
    const init = addon.initDAZ({ version: '1.0.0', autoStart: false });
    if (init.error !== 0) throw new Error('initDAZ ' + init.error);
    ${limit ? `addon.setMaxRunningNum(${limit}, 1);` : ''}
    const finished = new Set(), failed = new Set();
    const listener = (id, ev) => { if (ev === 1) finished.add(id); if (ev === 4) failed.add(id); };
    addon.addEventListener(0, listener);
    const list = Array.from({ length: ${kFiles} }, (_, i) =>
      ({ downloadPath: dl, fileName: 's' + i + '.bin', fileSize: 0, fromType: 1, url: base + '/s' + i + '.bin?qjtc=0' }));
    const made = ${oneCall} ? addon.createTasks(list) : list.map((o) => addon.createTask(o));
    const refused = made.filter((r) => r.error !== 0).length;
    const ids = made.map((r) => r.taskId);
    addon.startTasks(ids);
    let seen = -1, still = 0;
    while (finished.size + failed.size < ids.length && still < 300) {
      await sleep(100);
      still = finished.size === seen ? still + 1 : 0;
      seen = finished.size;
    }
    const states = {};
    for (const t of addon.getAllTasks(1)) states[t.state] = (states[t.state] ?? 0) + 1;
    const un = addon.unInitDAZ();
    addon.removeEventListener(0, listener);  // the listener would keep the child alive
    report({ refused, finished: ids.filter((id) => finished.has(id)).length, failed: failed.size, states,
             uninit: un.error });
  `;
}

for (const [limit, oneCall] of [[0, true], [0, false], [16, true]]) {
  const name = `${kFiles} files of 64 KiB started at once all finish ` +
    `(${limit ? `${limit} at a time` : 'default limit'}, created ${oneCall ? 'in one call' : 'one by one'})`;
  test(name, opts, async () => {
    const world = privateWorld();
    const server = await startNginx(world.root, { connections: 256 });
    try {
      for (let i = 0; i < kFiles; i++) {
        const body = Buffer.alloc(kSmall + i, i & 0xff);
        body.writeUInt32LE(i, 0);
        writeFileSync(path.join(server.www, `s${i}.bin`), body);
      }
      const dl = path.join(world.root, 'downloads');
      mkdirSync(dl);
      const out = runChild(world, smallFilesChild(`http://127.0.0.1:${server.port}`, dl, limit, oneCall),
                           { timeout: 540000 });
      assert.ok(out.result, `child failed: ${out.status} ${out.stderr}`);
      assert.equal(out.result.refused, 0);
      assert.equal(out.result.finished, kFiles, `stood still: ${JSON.stringify(out.result)}`);
      assert.equal(out.result.failed, 0);
      assert.equal(out.result.uninit, 0);
      const files = readdirSync(dl).filter((f) => /^s\d+\.bin$/.test(f));
      assert.equal(files.length, kFiles);
      for (const f of files) assert.equal(statSync(path.join(dl, f)).size, kSmall + Number(f.slice(1, -4)), f);
    } finally {
      server.child.kill();
    }
  });
}

test('unInitDAZ with 10,000 tasks in the store returns and the next start finds every task', opts, async () => {
  const world = privateWorld();
  // The origin takes connections and never answers: the tasks the running
  // limit lets run wait, the others stay waiting until the shut-down.
  const silent = spawn('python3', ['-c', `import socket, time
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1024)
print(s.getsockname()[1], flush=True); time.sleep(3600)`], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const port = await new Promise((resolve) => silent.stdout.once('data', (d) => resolve(Number(String(d).trim()))));
    const dl = path.join(world.root, 'downloads');
    mkdirSync(dl);
    const first = runChild(world, `
      const init = addon.initDAZ({ version: '1.0.0', autoStart: false });
      if (init.error !== 0) throw new Error('initDAZ ' + init.error);
      const ids = [];
      for (let made = 0; made < 10000; made += 1000) {
        const list = Array.from({ length: 1000 }, (_, k) => ({ downloadPath: ${JSON.stringify(dl)},
          fileName: 'f' + (made + k) + '.bin', fileSize: 1048576, fromType: 1,
          url: 'http://127.0.0.1:${port}/f' + (made + k) + '.bin?qjtc=0' }));
        for (const r of addon.createTasks(list)) { if (r.error !== 0) throw new Error('create ' + r.error); ids.push(r.taskId); }
      }
      // Until the ones the running limit lets run show as running.
      let running = [];
      for (let i = 0; i < 600 && running.length === 0; i++) {
        await sleep(100);
        running = addon.getAllTasks(1).filter((t) => t.state === 1).map((t) => t.taskId);
      }
      const un = addon.unInitDAZ();
      report({ ids, running, uninit: un.error });
    `, { timeout: 300000 });
    assert.ok(first.result, `first run failed: ${first.status} ${first.stderr}`);
    assert.equal(first.result.uninit, 0);
    assert.equal(first.result.ids.length, 10000);
    assert.ok(first.result.running.length > 0, 'some tasks ran before the shut-down');
    const second = runChild(world, `
      const init = addon.initDAZ({ version: '1.0.0', autoStart: false });
      if (init.error !== 0) throw new Error('initDAZ ' + init.error);
      const tasks = addon.getAllTasks(1);
      report({ ids: tasks.map((t) => t.taskId), states: [...new Set(tasks.map((t) => t.state))] });
      addon.unInitDAZ();
    `, { timeout: 120000 });
    assert.ok(second.result, `second run failed: ${second.status} ${second.stderr}`);
    assert.deepEqual([...second.result.ids].sort((a, b) => a - b), [...first.result.ids].sort((a, b) => a - b));
    // Every task is stopped in the next run (none runs: no automatic start).
    assert.deepEqual(second.result.states, [2]);
  } finally {
    silent.kill();
  }
});
