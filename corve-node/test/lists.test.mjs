// createTasks and getAllTasks reach the engine's thread once per call (the
// rows in one commit, the list as briefs): what they
// answer must equal what the per-task calls answer, in the caller's order.
// Runs over the add-on built on the engine's recording stand-in, which
// downloads nothing, so no state moves under the comparison.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { hooksAddonPath, privateWorld, runChild } from './harness.mjs';

test('createTasks answers element by element in order; getAllTasks equals getTask of each', () => {
  const world = privateWorld();
  const dl = path.join(world.root, 'dl');
  mkdirSync(dl);
  // Some names carry what a JSON text must escape, and text beyond ASCII.
  const odd = 'q"\\ \t\u0001\u001f é€😀';
  const nameOf = (i) => (i % 37 === 5 ? odd + i + '.bin' : 'f' + i + '.bin');
  const { status, stderr, result } = runChild(world, `
    addon.initDAZ({ version: '1.0.0', autoStart: false, maxRunningTaskNum: 2 });
    const list = [];
    const nameOf = ${nameOf.toString()};
    const odd = ${JSON.stringify(odd)};
    for (let i = 0; i < 600; i++)  // more than one text of the list
      list.push({ downloadPath: ${JSON.stringify(dl)}, fileName: nameOf(i), fileSize: i, fromType: 1,
                  url: 'http://127.0.0.1:9/f' + i });
    list.splice(10, 0, 7);                                   // not an object: 99999
    list.splice(20, 0, { ...list[0], fileName: '' });        // throws: 99999
    list.splice(30, 0, { ...list[0], url: '' });             // the engine refuses: -1
    list.splice(40, 0, { ...list[1], fileName: 'dup.bin' }); // same URL as element 1
    const created = addon.createTasks(list);
    const all = addon.getAllTasks(7);
    const each = all.map((t) => addon.getTask(t.taskId));
    report({ created, all, each });
    addon.unInitDAZ();`, { addon: hooksAddonPath });
  assert.equal(status, 0, stderr);
  const { created, all, each } = result;
  assert.equal(created.length, 604);
  assert.deepEqual(created[10], { taskId: 0, task: 7, error: 99999 });
  assert.equal(created[20].error, 99999);
  assert.equal(created[30].error, -1);
  assert.equal(created[30].taskId, 0);
  assert.notEqual(created[40].error, 0, JSON.stringify(created[40]));
  const made = created.filter((r) => r.error === 0).map((r) => r.taskId);
  assert.equal(made.length, 600);
  for (let i = 1; i < made.length; i++) assert.ok(made[i] > made[i - 1], `ids out of order at ${i}`);
  assert.deepEqual(all.map((t) => t.taskId), made);
  assert.deepEqual(all, each);
  const names = all.map((t) => t.fileName);
  // The engine makes a name safe for the file system (a backslash or a tab
  // goes); what a JSON text escapes otherwise came through.
  names.forEach((name, i) => {
    if (nameOf(i) !== odd + i + '.bin') assert.equal(name, nameOf(i));
    else assert.ok(name.startsWith('q"') && name.endsWith('\u0001\u001f é€😀' + i + '.bin'), JSON.stringify(name));
  });
});
