// Tasks whose origin can never deliver end through the add-on too: a port
// that refuses and an origin that redirects in a loop each give the failure
// event with the error code of their cause, and the engine's own log lands
// in the add-on's logs folder. Skipped for the add-on built over the
// engine's recording stand-in (it downloads nothing).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, privateWorld, realEngineSkip, runChild, startNginx } from './harness.mjs';

const opts = { skip: realEngineSkip(), timeout: 180000 };
const here = path.dirname(fileURLToPath(import.meta.url));
const hostile = path.resolve(here, '../../daz/dl_downloadlib/task_manager/hostile_origin_server.py');

// The python3 origin of `mode`; resolves with its port once it listens.
function startHostile(world, mode) {
  const child = spawn('/usr/bin/python3', [hostile, path.join(world.root, `${mode}.log`), mode],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    child.stdout.once('data', (data) => resolve({ child, port: Number(String(data).trim()) }));
    child.once('error', reject);
  });
}

test('a refused port and a redirect loop end their tasks with their own codes', opts, async () => {
  const world = privateWorld();
  const loop = await startHostile(world, 'loop');
  try {
    const dl = path.join(world.root, 'downloads');
    mkdirSync(dl);
    const refused = `http://127.0.0.1:${await freePort()}/file.bin`;
    const looping = `http://127.0.0.1:${loop.port}/file.bin`;
    const { result, status, stderr } = runChild(world, `
      addon.initDAZ({ version: '1.0.0' });
      const events = [];
      const listener = (id, ev, task) => events.push({ id, ev, task });
      addon.addEventListener(0, listener);
      const ids = {};
      for (const [name, url] of [['refused', ${JSON.stringify(refused)}], ['loop', ${JSON.stringify(looping)}]]) {
        ids[name] = addon.createTask({ downloadPath: ${JSON.stringify(dl)}, fileName: name + '.bin', fileSize: 0,
                                       fromType: 1, url }).taskId;
      }
      addon.startTasks(Object.values(ids));
      const out = {};
      for (let i = 0; i < 2400 && Object.keys(out).length < 2; i++) {
        for (const [name, id] of Object.entries(ids)) {
          const failed = events.find((e) => e.id === id && e.ev === 4);
          if (failed) out[name] = { state: failed.task.state, errorCode: failed.task.errorCode };
        }
        await sleep(50);
      }
      for (const [name, id] of Object.entries(ids)) {
        if (!out[name]) out[name] = { events: events.filter((e) => e.id === id).map((e) => e.ev), task: addon.getTask(id) };
      }
      addon.removeEventListener(0, listener);
      addon.unInitDAZ();
      report(out);`, { timeout: 150000 });
    assert.equal(status, 0, stderr);
    assert.equal(result.refused.state, 4, JSON.stringify(result));
    assert.equal(result.refused.errorCode, 111171, JSON.stringify(result));
    assert.equal(result.loop.state, 4, JSON.stringify(result));
    assert.equal(result.loop.errorCode, 119217, JSON.stringify(result));
    const engineLog = path.join(path.dirname(world.logPath), 'daz_engine.log');
    assert.ok(existsSync(engineLog), 'no engine log in the logs folder');
    assert.ok(statSync(engineLog).size > 0, 'empty engine log');
  } finally {
    loop.child.kill();
  }
});

// A task that ends at once (its URL answers 404; a short file that is
// whole within a moment) and that the host starts right after creating it
// runs once: one end event, one request at the origin (nginx's access
// log). The creation's automatic start and the host's start are one start.
test('a task that ends at once is run once and reports its end once', opts, async () => {
  const world = privateWorld();
  const server = await startNginx(world.root, { http: `access_log ${world.root}/access.log;` });
  try {
    const dl = path.join(world.root, 'downloads');
    mkdirSync(dl);
    writeFileSync(path.join(server.www, 'short.bin'), Buffer.alloc(64 * 1024, 0x3c));
    const runs = 20;
    const { result, status, stderr } = runChild(world, `
      addon.initDAZ({ version: '1.0.0' });
      const events = [];
      const listener = (id, ev, task) => events.push({ id, ev });
      addon.addEventListener(0, listener);
      const base = 'http://127.0.0.1:${server.port}/';
      const ended = (id) => events.some((e) => e.id === id && (e.ev === 1 || e.ev === 4));
      const ids = [];
      for (let i = 0; i < ${runs}; i++) {
        const path = i % 4 === 3 ? 'short.bin' : 'missing' + i + '.bin';
        const t = addon.createTask({ downloadPath: ${JSON.stringify(dl)}, fileName: 'f' + i + '.bin',
                                     fileSize: 0, fromType: 1, url: base + path + '?run=' + i });
        addon.startTasks([t.taskId]);
        await until(() => ended(t.taskId), 60000);
        ids.push({ id: t.taskId, path, run: i });
      }
      // A repeated run of the last task would end before this one's end.
      const marker = addon.createTask({ downloadPath: ${JSON.stringify(dl)}, fileName: 'marker.bin',
                                        fileSize: 0, fromType: 1, url: base + 'marker.bin' });
      addon.startTasks([marker.taskId]);
      await until(() => ended(marker.taskId), 60000);
      await sleep(1500);
      const out = ids.map(({ id, path, run }) => ({ path, run, events: events.filter((e) => e.id === id).map((e) => e.ev) }));
      addon.removeEventListener(0, listener);
      addon.unInitDAZ();
      report(out);`, { timeout: 170000 });
    assert.equal(status, 0, stderr);
    assert.equal(result.length, runs);
    const log = readFileSync(path.join(world.root, 'access.log'), 'utf8');
    for (const { path: p, run, events } of result) {
      const ends = events.filter((ev) => ev === 1 || ev === 4);
      assert.deepEqual(ends, [p === 'short.bin' ? 1 : 4], `run ${run}: ${JSON.stringify(events)}`);
      assert.equal(events.filter((ev) => ev === 2).length <= 1, true, `run ${run}: ${JSON.stringify(events)}`);
      const asked = log.split('\n').filter((l) => l.includes(`/${p}?run=${run} `)).length;
      assert.equal(asked, 1, `run ${run}: ${asked} requests for ${p}\n${log}`);
    }
  } finally {
    server.child.kill();
  }
});
