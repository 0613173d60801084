// Task ids from JavaScript name one task or none: an id past 32 bits, a
// fraction or a negative number is refused where it used to be cut down to
// the id of another task, and a token for a task that does not exist
// answers the engine's not-found code (-3).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { privateWorld, realEngineSkip, runChild } from './harness.mjs';

test('reDownloadTask(2^32 + id) leaves task id alone; a token for a missing task answers -3',
  { skip: realEngineSkip(), timeout: 60000 }, () => {
    const world = privateWorld();
    const dl = path.join(world.root, 'dl');
    mkdirSync(dl);
    const { status, stderr, result } = runChild(world, `
      addon.initDAZ({ version: '1.0.0', autoStart: false });
      const opts = (n) => ({ downloadPath: ${JSON.stringify(dl)}, fileName: n + '.bin', fileSize: 0, fromType: 1,
                             url: 'http://127.0.0.1:9/' + n });
      const a = addon.createTask(opts('a')).taskId, b = addon.createTask(opts('b')).taskId;
      const thrown = (f) => { try { f(); return 'returned'; } catch (e) { return e.message; } };
      const out = { a, b };
      out.redownload = [2 ** 32 + a, a + 0.5, -a, 2 ** 53 + a].map((id) => thrown(() => addon.reDownloadTask(id)));
      out.afterRedownload = [a, b].map((id) => addon.getTask(id)?.taskId ?? null);
      // Lists skip what is not a task id instead of cutting it down.
      out.started = addon.startTasks([b + 0.5, -b, NaN, Infinity]);
      out.got = addon.getTasks([2 ** 32 + a, a + 0.25, a]).map((t) => t.taskId);
      out.tokenMissing = addon.setAccelerateToken({ taskId: b + 1000, accelerateType: 1, accelerateToken: 'T-1' });
      out.tokenWide = addon.setAccelerateToken({ taskId: 2 ** 32 + a, accelerateType: 1, accelerateToken: 'T-2' });
      out.tokenKnown = addon.setAccelerateToken({ taskId: a, accelerateType: 1, accelerateToken: 'T-3' });
      out.tokenBatch = addon.setAccelerateTokenBatch([
        { taskId: b, accelerateType: 1, accelerateToken: 'T-4' },
        { taskId: b + 1000, accelerateType: 1, accelerateToken: 'T-5' }]);
      out.redone = addon.reDownloadTask(a);
      out.ids = addon.getAllTasks(7).map((t) => t.taskId);
      addon.unInitDAZ();
      report(out);`);
    assert.equal(status, 0, stderr);
    const { a, b } = result;
    assert.deepEqual(result.redownload, Array(4).fill('[ReDownloadTask] taskId must be unsigned int'));
    assert.deepEqual(result.afterRedownload, [a, b]);
    assert.deepEqual(result.started, { error: -1 }, 'no id left to start');
    assert.deepEqual(result.got, [a]);
    assert.deepEqual(result.tokenMissing, { token: 'T-1', taskId: b + 1000, error: -3 });
    assert.deepEqual(result.tokenWide, { token: 'T-2', taskId: 2 ** 32 + a, error: -3 });
    assert.deepEqual(result.tokenKnown, { taskId: a, error: 0 });
    assert.deepEqual(result.tokenBatch, [{ taskId: b, error: 0 }, { token: 'T-5', taskId: b + 1000, error: -3 }]);
    assert.equal(result.redone.error, 0);
    assert.ok(result.redone.taskId > b, JSON.stringify(result.redone));
    assert.deepEqual(result.ids, [b, result.redone.taskId]);
    assert.ok(!world.log().includes('T-1'), 'no token in the log');
  });
