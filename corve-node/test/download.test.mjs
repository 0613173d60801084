// Downloads end to end under node: the add-on over the real engine fetches
// files from nginx on loopback (one path rate-capped). Skipped for the
// add-on built over the engine's recording stand-in (it carries `__test`
// and downloads nothing) and while the engine creates no tasks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { privateWorld, runChild } from './harness.mjs';

const probe = runChild(privateWorld(), `
  addon.initDAZ({ version: '1.0.0' });
  const r = addon.createTask({ downloadPath: '/tmp', fileName: 'probe.mp4', fileSize: 0, fromType: 1,
                               url: 'http://127.0.0.1:9/probe.mp4' });
  if (r.error === 0) addon.deleteTasks({ taskIds: [r.taskId], deleteFile: true });
  addon.unInitDAZ();
  report(addon.__test ? 'stand-in' : r.error);`).result;
const opts = { skip: probe === 0 ? false : `this add-on's engine downloads nothing (${probe})`, timeout: 240000 };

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
  mkdirSync(path.join(www, 'slow'), { recursive: true });
  writeFileSync(path.join(dir, 'nginx.conf'), `worker_processes 1; pid ${dir}/nginx.pid; error_log ${dir}/error.log;
events { worker_connections 128; }
http {
  log_format bytes '$uri $body_bytes_sent';
  access_log ${dir}/access.log bytes;
  client_body_temp_path ${dir}/t1; proxy_temp_path ${dir}/t2; fastcgi_temp_path ${dir}/t3;
  uwsgi_temp_path ${dir}/t4; scgi_temp_path ${dir}/t5;
  server { listen 127.0.0.1:${port}; root ${www}; location /slow/ { limit_rate 512k; } }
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

const sha1 = (file) => createHash('sha1').update(readFileSync(file)).digest('hex');

test('create, start, events, stop and resume, play URL, speed limit, 404, delete, re-download, restart', opts, async () => {
  const world = privateWorld();
  const server = await startNginx(world.root);
  const slowSize = 6 * 1024 * 1024;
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
      const events = [];
      const listener = (id, ev, task) => events.push({ id, ev, task });
      const waitFor = async (what, ms = 60000) => {
        for (let t = 0; t < ms; t += 50) { const v = what(); if (v) return v; await sleep(50); }
        throw new Error('timed out');
      };
      const eventOf = (id, ev) => waitFor(() => events.find((e) => e.id === id && e.ev === ev));
      const create = (name, url, fromType = 1) =>
        addon.createTask({ downloadPath: dl, fileName: name, fileSize: 0, fromType, url });
      const out = {};
      out.init = addon.initDAZ({ version: '1.0.0' });
      addon.addEventListener(0, listener);

      // A whole download.
      const clip = create('clip.mp4', base + '/clip.mp4');
      addon.startTasks([clip.taskId]);
      const done = await eventOf(clip.taskId, 1);
      out.clip = { id: clip.taskId, task: done.task,
        order: events.filter((e) => e.id === clip.taskId).map((e) => e.ev),
        bigint: Object.values(done.task).some((v) => typeof v === 'bigint') };

      // Stop mid-way and resume; the play URL serves what is there.
      const slow = create('slow.mp4', base + '/slow/slow.mp4');
      addon.startTasks([slow.taskId]);
      await waitFor(() => (addon.getTask(slow.taskId)?.downloadSize ?? 0) > 64 * 1024);
      const play = addon.getLocalPlayURL(slow.taskId);
      let head = null;
      if (play.error === 0) {
        const r = await fetch(play.url, { headers: { Range: 'bytes=0-1023' } });
        head = Buffer.from(await r.arrayBuffer()).toString('hex');
      }
      addon.stopTasks([slow.taskId]);
      const stopped = await eventOf(slow.taskId, 3);
      addon.startTasks([slow.taskId]);
      await eventOf(slow.taskId, 1);
      out.slow = { id: slow.taskId, play, head, stoppedState: stopped.task.state };

      // Speed limit and its removal.
      out.limit = addon.setSpeedLimit(1048576, -1);
      const big = create('big.mp4', base + '/big.mp4');
      addon.startTasks([big.taskId]);
      const speeds = [];
      for (let i = 0; i < 40 && !events.find((e) => e.id === big.taskId && e.ev === 1); i++) {
        await sleep(100);
        const t = addon.getTask(big.taskId);
        if (t && t.state === 1 && t.downloadSpeed > 0) speeds.push(t.downloadSpeed);
      }
      out.lift = addon.setSpeedLimit(-1, -1);
      await eventOf(big.taskId, 1);
      out.big = { id: big.taskId, speeds };

      // Not a video; no such task; a missing file.
      const txt = create('notes.txt', base + '/notes.txt');
      addon.startTasks([txt.taskId]);
      await eventOf(txt.taskId, 1);
      out.txtPlay = addon.getLocalPlayURL(txt.taskId);
      out.unknownPlay = addon.getLocalPlayURL(987654);
      const missing = create('missing.mp4', base + '/missing.mp4');
      addon.startTasks([missing.taskId]);
      const failed = await eventOf(missing.taskId, 4);
      out.missing = { state: failed.task.state, errorCode: failed.task.errorCode };

      // Delete keeps the file, destroy removes it; re-download gives a new id.
      out.del = addon.deleteTasks({ taskIds: [big.taskId] });
      out.destroy = addon.deleteTasks({ taskIds: [txt.taskId], deleteFile: true });
      out.redo = addon.reDownloadTask(slow.taskId);
      out.oldAfterRedo = addon.getTask(slow.taskId);
      await sleep(300);

      // After a restart the finished task is listed.
      addon.removeEventListener(0, listener);
      out.down = addon.unInitDAZ();
      out.again = addon.initDAZ({ version: '1.0.0' });
      out.listed = addon.getAllTasks(1).map((t) => ({ id: t.taskId, state: t.state }));
      addon.unInitDAZ();
      report(out);`, { timeout: 200000 });
    assert.equal(status, 0, stderr);
    const r = result;
    assert.deepEqual(r.init, { error: 0 });
    // Events 2 then 1; the task object's 15 keys, plain Numbers; the bytes.
    assert.deepEqual(r.clip.order.filter((e) => e === 1 || e === 2).slice(0, 1), [2]);
    assert.equal(r.clip.order.at(-1), 1);
    assert.equal(Object.keys(r.clip.task).length, 15);
    assert.equal(r.clip.bigint, false);
    assert.equal(r.clip.task.state, 3);
    assert.equal(r.clip.task.downloadSize, r.clip.task.fileSize);
    assert.equal(sha1(path.join(dl, 'clip.mp4')), sha1(path.join(server.www, 'clip.mp4')));
    // Stop gives state 2; the resumed download completes without fetching it twice.
    assert.equal(r.slow.stoppedState, 2);
    assert.equal(sha1(path.join(dl, 'slow.mp4')), sha1(path.join(server.www, 'slow', 'slow.mp4')));
    const served = readFileSync(server.accessLog, 'utf8').split('\n')
      .filter((l) => l.startsWith('/slow/slow.mp4 ')).reduce((n, l) => n + Number(l.split(' ')[1]), 0);
    assert.ok(served < slowSize + 1024 * 1024, `nginx sent ${served} bytes for ${slowSize}`);
    assert.equal(r.slow.play.error, 0);
    assert.equal(r.slow.head, readFileSync(path.join(server.www, 'slow', 'slow.mp4')).subarray(0, 1024).toString('hex'));
    // The limit holds the speed near it; lifting it is accepted.
    assert.deepEqual([r.limit, r.lift], [{ error: 0 }, { error: 0 }]);
    const sorted = [...r.big.speeds].sort((a, b) => a - b);
    assert.ok(sorted.length > 0);
    assert.ok(sorted[Math.floor(sorted.length / 2)] < 1048576 * 1.5, `median speed ${sorted[Math.floor(sorted.length / 2)]}`);
    assert.deepEqual(r.txtPlay, { error: -21, url: '' });
    assert.deepEqual(r.unknownPlay, { error: 99999, url: '' });
    assert.equal(r.missing.state, 4);
    assert.notEqual(r.missing.errorCode, 0);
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
