// Downloads end to end under node: the add-on over the real engine fetches
// files from nginx on loopback (one path rate-capped). Skipped for the
// add-on built over the engine's recording stand-in (it carries `__test`
// and downloads nothing).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { privateWorld, realEngineSkip, runChild, startNginx as startHarnessNginx } from './harness.mjs';

const opts = { skip: realEngineSkip(), timeout: 240000 };

// nginx sending /slow/ at 512 KiB/s and logging the bytes of each response.
async function startNginx(dir) {
  const slow = path.join(dir, 'www', 'slow');
  mkdirSync(slow, { recursive: true });
  chmodSync(slow, 0o755);
  return startHarnessNginx(dir, {
    connections: 128,
    http: `log_format bytes '$uri $body_bytes_sent $status $http_range $msec $request_time';
  access_log ${dir}/access.log bytes;`,
    server: 'location /slow/ { limit_rate 512k; }',
  });
}

const sha1 = (file) => createHash('sha1').update(readFileSync(file)).digest('hex');
const slowSize = 12 * 1024 * 1024;
// The task buffer the end-to-end run gives the engine (setDownloadBufferSize:
// at most 7 MiB a task, 6 of them reserved, 6 shared): what a stop may cost
// a resume at most.
const taskBuffer = 7 * 1024 * 1024;
// One access log line: the body bytes nginx sent, the status, the first byte
// asked for (0 without a Range header) and when the request came (ms).
function logLine(line) {
  const [uri, sent, status, range, msec, seconds] = line.split(' ');
  const from = /^bytes=(\d+)-/.exec(range);
  return { uri, sent: Number(sent), status: Number(status), from: from ? Number(from[1]) : 0,
           began: Math.round((Number(msec) - Number(seconds)) * 1000) };
}
// What nginx sent for the download stopped half-way and resumed, from the
// end-to-end run below.
let resumed = null;
// The speeds read while a 1 MiB/s limit was set, from the same run.
let limited = null;
// The finished task of that run, as its event 1 gave it.
let finished = null;

test('create, start, events, stop and resume, play URL, speed limit, delete, re-download, restart', opts, async () => {
  const world = privateWorld();
  const server = await startNginx(world.root);
  try {
    writeFileSync(path.join(server.www, 'clip.mp4'), randomBytes(3 * 1024 * 1024));
    writeFileSync(path.join(server.www, 'big.mp4'), randomBytes(24 * 1024 * 1024));
    writeFileSync(path.join(server.www, 'slow', 'slow.mp4'), randomBytes(slowSize));
    writeFileSync(path.join(server.www, 'notes.txt'), 'plain text\n'.repeat(1000));
    const dl = path.join(world.root, 'downloads');
    mkdirSync(dl);
    const base = `http://127.0.0.1:${server.port}`;
    const { result, status, stderr } = runChild(world, `
      const base = ${JSON.stringify(base)}, dl = ${JSON.stringify(dl)};
      const accessLog = ${JSON.stringify(server.accessLog)};
      const { createHash } = await import('node:crypto');
      const { readFileSync } = await import('node:fs');
      // Taken when a download ends: later steps download some files again.
      const sha1 = (name) => createHash('sha1').update(readFileSync(dl + '/' + name)).digest('hex');
      const events = [];
      const listener = (id, ev, task) => events.push({ id, ev, task });
      let stepName = 'start';
      const step = (name) => { stepName = name; process.stderr.write('step: ' + name + '\\n'); };
      const waitFor = async (what, ms = 60000) => {
        for (let t = 0; t < ms; t += 50) { const v = what(); if (v) return v; await sleep(50); }
        throw new Error('timed out at ' + stepName + ': ' + JSON.stringify(events.map((e) => [e.id, e.ev])));
      };
      const eventOf = (id, ev) => waitFor(() => events.find((e) => e.id === id && e.ev === ev));
      const create = (name, url, fromType = 1) =>
        addon.createTask({ downloadPath: dl, fileName: name, fileSize: 0, fromType, url });
      const out = {};
      out.init = addon.initDAZ({ version: '1.0.0' });
      out.buffer = addon.setDownloadBufferSize({ singleTaskMax: 7, singleTaskReserve: 6, overallShareMax: 6 });
      addon.addEventListener(0, listener);

      // A whole download.
      step('clip');
      const clip = create('clip.mp4', base + '/clip.mp4');
      addon.startTasks([clip.taskId]);
      const done = await eventOf(clip.taskId, 1);
      out.clip = { id: clip.taskId, task: done.task, sha1: sha1('clip.mp4'),
        order: events.filter((e) => e.id === clip.taskId).map((e) => e.ev),
        bigint: Object.values(done.task).some((v) => typeof v === 'bigint') };

      // Stop mid-way and resume; the play URL serves what is there.
      step('slow');
      const slow = create('slow.mp4', base + '/slow/slow.mp4');
      addon.startTasks([slow.taskId]);
      // Half-way: starting over would cost nginx that half again.
      const half = ${slowSize / 2};
      await waitFor(() => (addon.getTask(slow.taskId)?.downloadSize ?? 0) > half);
      const play = addon.getLocalPlayURL(slow.taskId);
      let head = null;
      if (play.error === 0) {
        const r = await fetch(play.url, { headers: { Range: 'bytes=0-1023' } });
        head = Buffer.from(await r.arrayBuffer()).toString('hex');
      }
      step('slow: stop');
      addon.stopTasks([slow.taskId]);
      const stopped = await eventOf(slow.taskId, 3);
      const atStop = addon.getTask(slow.taskId).downloadSize;
      step('slow: resume');
      const resumedAt = Date.now();
      addon.startTasks([slow.taskId]);
      await eventOf(slow.taskId, 1);
      // What nginx sent for it, stop and resume included (later steps
      // fetch it again).
      const slowLog = readFileSync(accessLog, 'utf8').split('\\n').filter((l) => l.startsWith('/slow/slow.mp4 '));
      const served = slowLog.reduce((n, l) => n + Number(l.split(' ')[1]), 0);
      out.slow = { id: slow.taskId, play, head, stoppedState: stopped.task.state, sha1: sha1('slow.mp4'), served,
                   atStop, resumedAt, log: slowLog };

      // Speed limit and its removal.
      step('limit');
      out.limit = addon.setSpeedLimit(1048576, -1);
      const big = create('big.mp4', base + '/big.mp4');
      const began = Date.now();
      addon.startTasks([big.taskId]);
      const speeds = [];
      for (let i = 0; i < 40 && !events.find((e) => e.id === big.taskId && e.ev === 1); i++) {
        await sleep(100);
        const t = addon.getTask(big.taskId);
        if (t && t.state === 1 && t.downloadSpeed > 0) speeds.push(t.downloadSpeed);
      }
      const wall = Date.now() - began;
      out.lift = addon.setSpeedLimit(-1, -1);
      await eventOf(big.taskId, 1);
      out.big = { id: big.taskId, speeds, wall };

      // Not a video; no such task.
      step('txt');
      const txt = create('notes.txt', base + '/notes.txt');
      addon.startTasks([txt.taskId]);
      await eventOf(txt.taskId, 1);
      out.txtPlay = addon.getLocalPlayURL(txt.taskId);
      out.unknownPlay = addon.getLocalPlayURL(987654);

      // Delete keeps the file, destroy removes it; re-download gives a new id.
      step('delete');
      out.del = addon.deleteTasks({ taskIds: [big.taskId] });
      out.destroy = addon.deleteTasks({ taskIds: [txt.taskId], deleteFile: true });
      out.redo = addon.reDownloadTask(slow.taskId);
      out.oldAfterRedo = addon.getTask(slow.taskId);
      await sleep(300);

      // After a restart the finished task is listed.
      step('restart');
      addon.removeEventListener(0, listener);
      out.down = addon.unInitDAZ();
      out.again = addon.initDAZ({ version: '1.0.0' });
      out.listed = addon.getAllTasks(1).map((t) => ({ id: t.taskId, state: t.state }));
      addon.unInitDAZ();
      report(out);`, { timeout: 200000 });
    assert.equal(status, 0, `${stderr}\nnginx served:\n${readFileSync(server.accessLog, 'utf8')}\nlog:\n${world.log()}`);
    const r = result;
    assert.deepEqual([r.init, r.buffer], [{ error: 0 }, { error: 0 }]);
    // Events 2 then 1; the task object's 15 keys, plain Numbers; the bytes.
    assert.deepEqual(r.clip.order.filter((e) => e === 1 || e === 2).slice(0, 1), [2]);
    assert.equal(r.clip.order.at(-1), 1);
    assert.equal(Object.keys(r.clip.task).length, 15);
    assert.equal(r.clip.bigint, false);
    assert.equal(r.clip.task.state, 3);
    assert.equal(r.clip.task.downloadSize, r.clip.task.fileSize);
    assert.equal(r.clip.sha1, sha1(path.join(server.www, 'clip.mp4')));
    finished = r.clip.task;
    // Stop gives state 2; the resumed download completes.
    assert.equal(r.slow.stoppedState, 2);
    assert.equal(r.slow.sha1, sha1(path.join(server.www, 'slow', 'slow.mp4')));
    assert.ok(r.slow.atStop >= slowSize / 2, `stopped at ${r.slow.atStop}`);
    resumed = { served: r.slow.served, atStop: r.slow.atStop, resumedAt: r.slow.resumedAt,
                log: r.slow.log.join('\n') };
    assert.equal(r.slow.play.error, 0);
    assert.equal(r.slow.head, readFileSync(path.join(server.www, 'slow', 'slow.mp4')).subarray(0, 1024).toString('hex'));
    // The limit holds the speed near it; lifting it is accepted.
    assert.deepEqual([r.limit, r.lift], [{ error: 0 }, { error: 0 }]);
    limited = r.big;
    assert.deepEqual(r.txtPlay, { error: -21, url: '' });
    assert.deepEqual(r.unknownPlay, { error: 99999, url: '' });
    assert.deepEqual([r.del, r.destroy], [{ error: 0 }, { error: 0 }]);
    assert.ok(existsSync(path.join(dl, 'big.mp4')));
    assert.ok(!existsSync(path.join(dl, 'notes.txt')));
    assert.equal(r.redo.error, 0);
    assert.notEqual(r.redo.taskId, r.slow.id);
    assert.equal(r.oldAfterRedo, null);
    assert.deepEqual([r.down, r.again], [{ error: 0 }, { error: 0 }]);
    assert.ok(r.listed.some((t) => t.id === r.clip.id && t.state === 3), JSON.stringify(r.listed));
    assert.ok(!world.log().includes('SECRET'), 'no token logged');
  } finally {
    server.child.kill();
  }
});

// A resumed download fetches only what it lacks: every request after the
// resume asks for bytes from where the task stopped on, and nginx sends the
// file once plus at most one task buffer (what the stop may have cost).
test('a download stopped half-way resumes where it stopped', opts, () => {
  assert.ok(resumed, 'the end-to-end run stopped and resumed a download');
  const lines = resumed.log.split('\n').map(logLine);
  const after = lines.filter((l) => l.began >= resumed.resumedAt);
  assert.ok(after.length > 0, resumed.log);
  for (const l of after) {
    assert.equal(l.status, 206, `a whole-file answer after the resume:\n${resumed.log}`);
    assert.ok(l.from >= resumed.atStop, `asked again from ${l.from}, stopped at ${resumed.atStop}:\n${resumed.log}`);
  }
  assert.ok(resumed.served < slowSize + taskBuffer,
    `nginx sent ${resumed.served} bytes for ${slowSize}, stopped at ${resumed.atStop}:\n${resumed.log}`);
});

// A download that succeeded carries no error code.
test('a finished download reports error code 0', opts, () => {
  assert.ok(finished, 'the end-to-end run finished a download');
  assert.equal(finished.errorCode, 0);
});

// Under a limit the reported speed stays near it.
test('the download speed stays near the limit', opts, () => {
  assert.ok(limited, 'the end-to-end run downloaded under a limit');
  const sorted = [...limited.speeds].sort((a, b) => a - b);
  assert.ok(sorted.length > 0, `no speed read while running (${limited.wall} ms)`);
  const median = sorted[Math.floor(sorted.length / 2)];
  assert.ok(median < 1048576 * 1.5, `median speed ${median}`);
});

// A URL that answers 404 fails its task. The link keeps the task to its
// origin ("qjtc=0"): a task allowed other sources drops a missing origin and
// waits for them instead.
test('a missing file gives event 4 and an error code', opts, async () => {
  const world = privateWorld();
  const server = await startNginx(world.root);
  try {
    const dl = path.join(world.root, 'downloads');
    mkdirSync(dl);
    const { result, status, stderr } = runChild(world, `
      addon.initDAZ({ version: '1.0.0' });
      const events = [];
      const listener = (id, ev, task) => events.push({ id, ev, task });
      addon.addEventListener(0, listener);
      const t = addon.createTask({ downloadPath: ${JSON.stringify(dl)}, fileName: 'missing.mp4', fileSize: 0,
                                   fromType: 1, url: 'http://127.0.0.1:${server.port}/missing.mp4?qjtc=0' });
      addon.startTasks([t.taskId]);
      let failed;
      for (let i = 0; i < 300 && !failed; i++) {
        failed = events.find((e) => e.id === t.taskId && e.ev === 4);
        await sleep(50);
      }
      report(failed ? { state: failed.task.state, errorCode: failed.task.errorCode }
                    : { events: events.map((e) => e.ev), task: addon.getTask(t.taskId) });
      addon.removeEventListener(0, listener);
      addon.unInitDAZ();`, { timeout: 60000 });
    assert.equal(status, 0, stderr);
    assert.equal(result.state, 4, JSON.stringify(result));
    assert.notEqual(result.errorCode, 0, JSON.stringify(result));
  } finally {
    server.child.kill();
  }
});

// The add-on does not stop the engine at exit: a node that leaves in the
// middle of a download, listeners still added, ends with its own status.
// Its threads go on hashing and writing while node runs its exit handlers, so
// several exits, each with its own code, catch a thread that outlives them.
test('a node that exits mid-download without unInitDAZ ends with its own status', opts, async () => {
  const world = privateWorld();
  const server = await startNginx(world.root);
  try {
    for (const [round, code] of [0, 3, 0, 5].entries()) {
      // A file of its own each round: the store keeps the earlier rounds' tasks.
      const name = `long-${round}.mp4`;
      writeFileSync(path.join(server.www, 'slow', name), randomBytes(8 * 1024 * 1024));
      const dl = path.join(world.root, `downloads-${round}`);
      mkdirSync(dl);
      const { status, signal, stderr, result } = runChild(world, `
        addon.initDAZ({ version: '1.0.0' });
        const events = [];
        addon.addEventListener(0, (id, ev) => events.push(ev));
        addon.addEventListener(0, () => {});
        const t = addon.createTask({ downloadPath: ${JSON.stringify(dl)}, fileName: '${name}', fileSize: 0,
                                     fromType: 1, url: 'http://127.0.0.1:${server.port}/slow/${name}' });
        addon.startTasks([t.taskId]);
        for (let i = 0; i < 400 && addon.getTask(t.taskId)?.state !== 1; i++) await sleep(25);
        await sleep(500);
        report({ state: addon.getTask(t.taskId)?.state, events });
        process.exit(${code});`, { timeout: 30000 });
      assert.equal(signal, null, stderr);
      assert.equal(status, code, stderr);
      assert.equal(result.state, 1, 'still downloading at exit');
    }
  } finally {
    server.child.kill();
  }
});
