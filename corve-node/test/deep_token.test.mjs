// An acceleration token is opaque text from the host; the engine takes its
// JSON payload apart to check it. A payload of hundreds of nested brackets
// once crashed the engine thread that read it (stack overflow near 690
// levels, an uncaught exception at 1000), and node with it. Here a child
// node sets such tokens on a running download over the real engine: the
// call answers, the download goes on and node ends normally.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { privateWorld, realEngineSkip, runChild, startNginx } from './harness.mjs';

const opts = { skip: realEngineSkip(), timeout: 120000 };

// nginx on loopback sending one file slowly, so the task stays running.
async function startSlowNginx(dir) {
  const server = await startNginx(dir, { server: 'limit_rate 256k;' });
  writeFileSync(path.join(server.www, 'slow.mp4'), randomBytes(8 * 1024 * 1024));
  return server;
}

const token = (payload) => `head.${Buffer.from(payload).toString('base64')}.sig`;
const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);

test('setAccelerateToken with deeply nested payloads leaves node and the download running', opts, async () => {
  const world = privateWorld();
  const server = await startSlowNginx(world.root);
  try {
    const dl = path.join(world.root, 'downloads');
    mkdirSync(dl);
    const tokens = [nested(700), nested(1000), '{"peer_id":'.repeat(700) + '1' + '}'.repeat(700),
                    '['.repeat(100000)].map(token);
    const { result, status, signal, stderr } = runChild(world, `
      const tokens = ${JSON.stringify(tokens)};
      const waitFor = async (what, ms = 60000) => {
        for (let t = 0; t < ms; t += 50) { const v = what(); if (v) return v; await sleep(50); }
        throw new Error('timed out');
      };
      addon.initDAZ({ version: '1.0.0' });
      const task = addon.createTask({ downloadPath: ${JSON.stringify(dl)}, fileName: 'slow.mp4', fileSize: 0,
                                      fromType: 1, url: 'http://127.0.0.1:${server.port}/slow.mp4' });
      addon.startTasks([task.taskId]);
      await waitFor(() => (addon.getTask(task.taskId)?.downloadSize ?? 0) > 0);
      const answers = tokens.map((t) => addon.setAccelerateToken({ taskId: task.taskId, accelerateType: 1,
                                                                  accelerateToken: t }));
      const before = addon.getTask(task.taskId).downloadSize;
      // The engine still moves the download after reading every token.
      await waitFor(() => addon.getTask(task.taskId).downloadSize > before);
      const state = addon.getTask(task.taskId).state;
      addon.stopTasks([task.taskId]);
      addon.unInitDAZ();
      report({ answers, state });`, { timeout: 90000 });
    assert.equal(signal, null, stderr);
    assert.equal(status, 0, `${stderr}\nlog:\n${world.log()}`);
    assert.equal(result.answers.length, 4);
    for (const answer of result.answers) assert.equal(answer.error, 0, JSON.stringify(result.answers));
    assert.equal(result.state, 1);
  } finally {
    server.child.kill();
  }
});
