// Task-event listeners, over the add-on built on the engine's recording
// stand-in (no downloads): its `__test.emit` hands the callback the engine
// has registered an event on the engine's own thread, as a task update does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hooksAddonPath, privateWorld, runChild as runAny } from './harness.mjs';

const runChild = (world, body, options = {}) => runAny(world, body, { addon: hooksAddonPath, ...options });
const kInit = "addon.initDAZ({ version: '1.0.0' });";

test('every listener gets each event once, in order; a throwing one is logged; type 1 and dataless events never reach anyone', () => {
  const world = privateWorld();
  const { result, status } = runChild(world, `
    ${kInit}
    const seen = [];
    const first = (id, ev, task) => seen.push(['first', id, ev, Object.keys(task), typeof task.taskId]);
    const thrower = () => { throw new Error('listener boom'); };
    const second = (id, ev, task) => seen.push(['second', id, ev, task.fileName]);
    const db = () => seen.push(['db']);
    const added = [addon.addEventListener(0, first), addon.addEventListener(0, thrower),
                   addon.addEventListener(0, second), addon.addEventListener(1, db)];
    const emitted = [2, 3, 1].map((ev) => addon.__test.emit(0, 7, 0, ev, 1));
    emitted.push(addon.__test.emit(0, 8, 9, 1, 2));   // a group task's creation record
    emitted.push(addon.__test.emit(0, 8, 0, 9, 0));   // origin expired: no data
    emitted.push(addon.__test.emit(1, 8, 0, 11, 0));  // a database event
    // The listeners run on this thread once it takes the engine's calls up;
    // the last listener of the last event that reaches anyone ends them.
    await until(() => seen.filter((s) => s[0] === 'second').length === 3);
    for (const l of [first, thrower, second]) addon.removeEventListener(0, l);
    addon.removeEventListener(1, db);
    addon.unInitDAZ();
    report({ added, emitted, seen });`);
  assert.equal(status, 0);
  assert.deepEqual(result.added, [{ error: 0 }, { error: 0 }, { error: 0 }, { error: 0 }]);
  assert.deepEqual(result.emitted, [0, 0, 0, -1, -1, -1]);
  const keys = ['taskId', 'fileName', 'createTime', 'updateTime', 'finishTime', 'state', 'fileSize', 'downloadSize',
    'downloadSpeed', 'downloadPath', 'vipChannelState', 'errorCode', 'fromType', 'gcid', 'url'];
  assert.deepEqual(result.seen.filter((s) => s[0] === 'first'),
    [2, 3, 1].map((ev) => ['first', 7, ev, keys, 'number']));
  assert.deepEqual(result.seen.filter((s) => s[0] === 'second'), [2, 3, 1].map((ev) => ['second', 7, ev, 'clip.mp4']));
  assert.equal(result.seen.length, 6);
  const log = world.log();
  assert.equal(log.split('[WrapTaskTypeCallback] listener boom').length - 1, 3);
  assert.ok(log.includes('[WrapTaskTypeCallback] event_data is nullptr'));
});

test('listeners added before initDAZ, or kept across unInitDAZ and initDAZ, get events', () => {
  const { result } = runChild(privateWorld(), `
    const seen = [];
    const early = (id, ev) => seen.push(ev);
    addon.addEventListener(0, early);
    ${kInit}
    const a = addon.__test.emit(0, 1, 0, 2, 1);
    await until(() => seen.length === 1);
    addon.unInitDAZ();
    ${kInit}
    const b = addon.__test.emit(0, 1, 0, 3, 1);
    await until(() => seen.length === 2);
    addon.removeEventListener(0, early);
    addon.unInitDAZ();
    report({ a, b, seen });`);
  assert.deepEqual(result, { a: 0, b: 0, seen: [2, 3] });
});

test('listeners are removed by the function itself, not by name', () => {
  const { result } = runChild(privateWorld(), `
    ${kInit}
    const seen = [];
    const make = (tag) => ({ same(id, ev) { seen.push(tag); } }).same;
    const one = make('one'), two = make('two');
    const anonymous = [(id, ev) => seen.push('anonymous')][0];
    const twice = (id, ev) => seen.push('twice');
    for (const l of [one, two, anonymous, twice, twice]) addon.addEventListener(0, l);
    const names = [one.name, two.name, anonymous.name];
    addon.__test.emit(0, 1, 0, 2, 1);
    await until(() => seen.length === 5);
    const before = seen.splice(0).sort();
    const removed = [addon.removeEventListener(0, one), addon.removeEventListener(0, anonymous),
                     addon.removeEventListener(5, two), addon.removeEventListener(0, twice)];
    addon.__test.emit(0, 1, 0, 3, 1);
    await until(() => seen.includes('two'));
    const after = seen.splice(0);
    addon.removeEventListener(0, two);
    addon.unInitDAZ();
    report({ names, before, removed, after });`);
  assert.deepEqual(result.names, ['same', 'same', '']);
  assert.deepEqual(result.before, ['anonymous', 'one', 'twice', 'twice', 'two']);
  assert.deepEqual(result.removed, [{ error: 0 }, { error: 0 }, { error: 0 }, { error: 0 }]);
  assert.deepEqual(result.after, ['two']);
});

test('a node that removes its listeners and stops the engine exits by itself', () => {
  const { status, signal, result } = runChild(privateWorld(), `
    ${kInit}
    const seen = [];
    const l = (id, ev) => seen.push(ev);
    addon.addEventListener(0, l);
    addon.__test.emit(0, 1, 0, 2, 1);
    await until(() => seen.length === 1);
    addon.removeEventListener(0, l);
    report({ seen, down: addon.unInitDAZ() });`, { timeout: 20000 });
  assert.equal(signal, null, 'ended by itself, not by the timeout');
  assert.equal(status, 0);
  assert.deepEqual(result, { seen: [2], down: { error: 0 } });
});

// The add-on does not stop the engine at exit: its threads go on while the
// process ends, and events keep coming.
test('a node that exits while events are still arriving ends with status 0', () => {
  const { status, signal, stderr } = runChild(privateWorld(), `
    ${kInit}
    let count = 0;
    addon.addEventListener(0, () => { count++; });
    addon.addEventListener(0, () => { count++; });
    if (!addon.__test.flood(200000)) throw new Error('no engine callback');
    await sleep(20);
    process.exit(0);`, { timeout: 5000 });
  assert.equal(signal, null, stderr);
  assert.equal(status, 0, stderr);
});
