// Finished downloads started again: the engine hashes each file against the
// content ids it recorded before the task ends. A host that starts 40 of
// them, stops the engine at once and exits must exit cleanly every time:
// the stop waits for the hashing, which must not go on while node tears its
// crypto library down. Skipped for the add-on built over the engine's
// recording stand-in (it downloads nothing).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { privateWorld, realEngineSkip, runChild, startNginx } from './harness.mjs';

const opts = { skip: realEngineSkip(), timeout: 280000 };
const files = 40;

test('40 finished tasks started, unInitDAZ, exit: 20 clean exits', opts, async () => {
  const world = privateWorld();
  const server = await startNginx(world.root);
  try {
    for (let i = 0; i < files; i++) writeFileSync(path.join(server.www, `f${i}.bin`), randomBytes(2 * 1024 * 1024));
    const dl = path.join(world.root, 'downloads');
    mkdirSync(dl);
    // The 40 downloads, once: they end in success with their content ids.
    const setup = runChild(world, `
      addon.initDAZ({ version: '1.0.0' });
      const ids = [];
      for (let i = 0; i < ${files}; i++) {
        const t = addon.createTask({ downloadPath: ${JSON.stringify(dl)}, fileName: 'f' + i + '.bin', fileSize: 0,
                                     fromType: 1, url: 'http://127.0.0.1:${server.port}/f' + i + '.bin' });
        ids.push(t.taskId);
      }
      addon.startTasks(ids);
      for (let t = 0; t < 2400 && !ids.every((id) => addon.getTask(id)?.state === 3); t++) await sleep(50);
      report(ids.map((id) => ({ id, state: addon.getTask(id)?.state, gcid: addon.getTask(id)?.gcid })));
      addon.unInitDAZ();`, { timeout: 150000 });
    assert.equal(setup.status, 0, setup.stderr);
    assert.equal(setup.result.length, files);
    for (const t of setup.result) {
      assert.equal(t.state, 3, JSON.stringify(t));
      // Known ids: starting the task again hashes its file.
      assert.match(t.gcid, /^[0-9a-fA-F]{40}$/, JSON.stringify(t));
    }
    const ids = JSON.stringify(setup.result.map((t) => t.id));
    const exits = [];
    for (let round = 0; round < 20; round++) {
      // Half the rounds end the script, half call process.exit(0).
      const { status, signal, stderr, result } = runChild(world, `
        addon.initDAZ({ version: '1.0.0' });
        addon.startTasks(${ids});
        const stopped = addon.unInitDAZ();
        report({ stopped });
        ${round % 2 ? 'process.exit(0);' : ''}`, { timeout: 60000 });
      exits.push({ round, status, signal, stderr: stderr.slice(-2000), stopped: result?.stopped });
    }
    const bad = exits.filter((e) => e.status !== 0 || e.signal !== null);
    assert.deepEqual(bad, [], JSON.stringify(bad, null, 1));
  } finally {
    server.child.kill();
  }
});
