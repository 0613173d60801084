// Tasks whose origin can never deliver end through the add-on too: a port
// that refuses and an origin that redirects in a loop each give the failure
// event with the error code of their cause, and the engine's own log lands
// in the add-on's logs folder. Skipped for the add-on built over the
// engine's recording stand-in (it downloads nothing).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, privateWorld, realEngineSkip, runChild } from './harness.mjs';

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
