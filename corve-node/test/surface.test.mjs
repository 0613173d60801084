// The add-on's JavaScript surface without any download: build information,
// the exported functions, the fixed messages of bad calls and the answers
// of an engine that is not running.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { addonPath, privateWorld, runChild } from './harness.mjs';

const kFunctions = ['initDAZ', 'unInitDAZ', 'createTask', 'createTasks', 'reDownloadTask', 'getTask', 'getTasks',
  'getAllTasks', 'startTasks', 'stopTasks', 'deleteTasks', 'addEventListener', 'removeEventListener',
  'setSpeedLimit', 'changeOriginSource', 'changeOriginSourceBatch', 'setDownloadBufferSize', 'setAccelerateToken',
  'setAccelerateTokenBatch', 'removeAccelerateToken', 'getLocalPlayURL', 'getDummyTaskURL', 'setMaxRunningNum'];

test('buildInfo holds three strings and the 23 functions are exported in order', () => {
  const world = privateWorld();
  const { result } = runChild(world, `
    report({ info: addon.buildInfo, types: Object.fromEntries(Object.entries(addon).map(([k, v]) => [k, typeof v])),
             names: Object.keys(addon).filter((k) => typeof addon[k] === 'function') });`);
  assert.deepEqual(Object.keys(result.info), ['commitHash', 'buildTime', 'buildRuntime']);
  assert.match(result.info.commitHash, /^[0-9a-f]{7}$/);
  assert.match(result.info.buildTime, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$/);
  assert.match(result.info.buildRuntime, /^node@\d+\.\d+\.\d+$/);
  assert.deepEqual(result.names, kFunctions);
  assert.equal(result.types.buildInfo, 'object');
});

test('the module registers for Node-API 9, the version this node offers', () => {
  // The table of a debug build (the sanitizer tree's) runs past spawnSync's
  // default 1 MiB of output, which would cut it short.
  const symbols = spawnSync('nm', ['-D', '--defined-only', addonPath],
    { encoding: 'utf8', maxBuffer: 256 * 1024 * 1024 }).stdout;
  assert.match(symbols, / T napi_register_module_v1\n/);
  assert.match(symbols, / T node_api_module_get_api_version_v1\n/);
  assert.ok(Number(process.versions.napi) >= 9);
  // The version the add-on reports is its build's NAPI_VERSION: a module
  // asking for more than node offers would not load at all.
  assert.equal(runChild(privateWorld(), 'report(typeof addon.initDAZ);').result, 'function');
});

// [call, message behind the bracketed native name]
const f = '(() => {})';
const kCreate = 'downloadPath: "/tmp", fileName: "a.mp4", fileSize: 1, fromType: 1, url: "http://127.0.0.1/a.mp4"';
const kMessages = [
  ['initDAZ()', '[InitDAZ] argument must be object'],
  ['initDAZ(null)', '[InitDAZ] argument must be object'],
  ['initDAZ({ version: "" })', '[InitDAZ] version must be valid string'],
  ['initDAZ({ version: 1 })', '[InitDAZ] version must be valid string'],
  ['initDAZ({ version: "1.0.0", autoStart: 1 })', '[InitDAZ] autoStart must be undefined or boolean'],
  ['initDAZ({ version: "1.0.0", maxRunningTaskNum: "5" })', '[InitDAZ] maxRunningTaskNum must be undefined or number'],
  ['createTask()', '[CreateTask] argument must be object'],
  ['createTask({})', '[CreateTask] downloadPath must be string'],
  ['createTask({ downloadPath: "/tmp" })', '[CreateTask] fileName must be string'],
  ['createTask({ downloadPath: "/tmp", fileName: "a" })', '[CreateTask] fileSize must be number'],
  ['createTask({ downloadPath: "/tmp", fileName: "a", fileSize: 1 })', '[CreateTask] fromType must be number'],
  ['createTask({ downloadPath: "/tmp", fileName: "a", fileSize: 1, fromType: 1 })', '[CreateTask] url must be string'],
  ['createTask({ downloadPath: "", fileName: "", fileSize: 1, fromType: 1, url: "" })', '[CreateTask] downloadPath is required'],
  ['createTask({ downloadPath: "/tmp", fileName: "", fileSize: 1, fromType: 1, url: "" })', '[CreateTask] fileName is required'],
  ['createTasks("x")', '[CreateTasks] argument must be array'],
  ['reDownloadTask("1")', '[ReDownloadTask] taskId must be unsigned int'],
  ['reDownloadTask(123)', '[ReDownloadTask] task not found'],
  ['reDownloadTask(-1)', '[ReDownloadTask] taskId must be unsigned int'],
  // Ids past 32 bits and fractions are refused, never cut down to another id.
  ['reDownloadTask(2 ** 32 + 1)', '[ReDownloadTask] taskId must be unsigned int'],
  ['reDownloadTask(1.5)', '[ReDownloadTask] taskId must be unsigned int'],
  ['getTask(1.5)', '[GetTask] taskId must be unsigned int'],
  ['getTask(2 ** 64)', '[GetTask] taskId must be unsigned int'],
  ['getLocalPlayURL(NaN)', '[GetLocalPlayURL] taskId must be unsigned int'],
  ['changeOriginSource(2.5, "u")', '[ChangeOriginResource] first argument must be number'],
  ['changeOriginSourceBatch([{ taskId: -1, url: "u" }])', '[ChangeOriginResourceBatch] taskId must be number'],
  ['removeAccelerateToken(1.5)', '[RemoveAccelerateToken] argument must be number'],
  ['setAccelerateToken({ taskId: 1.5, accelerateType: 0, accelerateToken: "t" })', '[SetAccelerateToken] taskId must be number'],
  ['setAccelerateToken({ taskId: 1, accelerateType: 2 ** 32 + 1, accelerateToken: "t" })',
    '[SetAccelerateToken] accelerateType must be valid daz_accelerate_type'],
  ['getTask()', '[GetTask] taskId must be unsigned int'],
  ['getTask(-1)', '[GetTask] taskId must be unsigned int'],
  ['getTask("7")', '[GetTask] taskId must be unsigned int'],
  ['getTasks(5)', '[GetTasks] argument must be array'],
  ['getAllTasks(null)', '[GetAllTasks] argument must be unsigned int'],
  ['getAllTasks(-1)', '[GetAllTasks] argument must be unsigned int'],
  ['startTasks("x")', '[StartTasks] argument must be array'],
  ['stopTasks("x")', '[StopTasks] first argument must be array'],
  ['stopTasks([], "x")', '[StopTasks] second argument must be undefined or bool'],
  ['stopTasks([], null)', '[StopTasks] second argument must be undefined or bool'],
  ['deleteTasks(1)', '[DeleteTasks] argument must be object'],
  ['deleteTasks({})', '[DeleteTasks] taskIds must be array'],
  ['deleteTasks({ taskIds: [], deleteFile: 1 })', '[DeleteTasks] deleteFile must be undefined or bool'],
  ['deleteTasks({ taskIds: [], autoStart: "x" })', '[DeleteTasks] autoStart must be undefined or bool'],
  [`addEventListener("0", ${f})`, '[AddEventListener] first argument must be number'],
  ['addEventListener(0, {})', '[AddEventListener] second argument must be function'],
  [`addEventListener(2, ${f})`, '[AddEventListener] first argument must be valid daz_callback_type'],
  [`removeEventListener("0", ${f})`, '[RemoveEventListener] first argument must be number'],
  ['removeEventListener(0)', '[RemoveEventListener] second argument must be function'],
  ['setSpeedLimit("1", 1)', '[SetSpeedLimit] first argument must be number'],
  ['setSpeedLimit(1)', '[SetSpeedLimit] second argument must be number'],
  ['changeOriginSource("1", "u")', '[ChangeOriginResource] first argument must be number'],
  ['changeOriginSource(1, 2)', '[ChangeOriginResource] second argument must be string'],
  ['changeOriginSourceBatch(1)', '[ChangeOriginResourceBatch] argument must be array'],
  ['changeOriginSourceBatch([1])', '[ChangeOriginResourceBatch] each argument must be object'],
  ['changeOriginSourceBatch([{ taskId: "1", url: "u" }])', '[ChangeOriginResourceBatch] taskId must be number'],
  ['changeOriginSourceBatch([{ taskId: 1, url: 2 }])', '[ChangeOriginResourceBatch] url must be string'],
  ['setDownloadBufferSize(1)', '[SetDownloadBufferSize] argument must be object'],
  ['setDownloadBufferSize({})', '[SetDownloadBufferSize] singleTaskMax must be number'],
  ['setDownloadBufferSize({ singleTaskMax: 1 })', '[SetDownloadBufferSize] singleTaskReserve must be number'],
  ['setDownloadBufferSize({ singleTaskMax: 1, singleTaskReserve: 1 })', '[SetDownloadBufferSize] overallShareMax must be number'],
  ['setDownloadBufferSize({ singleTaskMax: 10, singleTaskReserve: 20, overallShareMax: 1 })',
    '[SetDownloadBufferSize] singleTaskMax must be >= singleTaskReserve'],
  ['setAccelerateToken(1)', '[SetAccelerateToken] argument must be object'],
  ['setAccelerateToken({})', '[SetAccelerateToken] taskId must be number'],
  ['setAccelerateToken({ taskId: 1 })', '[SetAccelerateToken] accelerateType must be number'],
  ['setAccelerateToken({ taskId: 1, accelerateType: 0 })', '[SetAccelerateToken] accelerateToken must be string'],
  ['setAccelerateToken({ taskId: 1, accelerateType: 4, accelerateToken: "t" })',
    '[SetAccelerateToken] accelerateType must be valid daz_accelerate_type'],
  ['setAccelerateTokenBatch(1)', '[SetAccelerateTokenBatch] argument must be array'],
  ['removeAccelerateToken("1")', '[RemoveAccelerateToken] argument must be number'],
  ['getLocalPlayURL(-1)', '[GetLocalPlayURL] taskId must be unsigned int'],
  ['setMaxRunningNum("1", 1)', '[SetMaxRunningNum] first argument must be number'],
  ['setMaxRunningNum(1)', '[SetMaxRunningNum] second argument must be number'],
];

test('each bad call throws its fixed message behind the native name, and logs it', () => {
  const world = privateWorld();
  const { result } = runChild(world, `
    const cases = ${JSON.stringify(kMessages)};
    const out = [];
    for (const [call] of cases) {
      try { new Function('addon', 'return addon.' + call)(addon); out.push(['returned']); }
      catch (e) { out.push([e.constructor.name, e.message]); }
    }
    report(out);`);
  const log = world.log();
  kMessages.forEach(([call, message], i) => {
    assert.deepEqual(result[i], ['Error', message], call);
    assert.ok(log.includes(`[error] [ThrowJSError] ${message}`), `${call} logged`);
  });
});

test('without a running engine: fixed answers, batches report per element, no token logged', () => {
  const world = privateWorld();
  const { result } = runChild(world, `
    const valid = { ${kCreate} };
    report({
      uninit: addon.unInitDAZ(),
      speed: addon.setSpeedLimit(1024, -1),
      buffer: addon.setDownloadBufferSize({ singleTaskMax: 20, singleTaskReserve: 20, overallShareMax: 40 }),
      task0: addon.getTask(0),
      tasks: addon.getTasks([5, 'x', -2, 5]),
      empty: addon.getTasks([]),
      all: addon.getAllTasks(),
      play: addon.getLocalPlayURL(99),
      created: addon.createTasks([1, valid]),
      tokens: addon.setAccelerateTokenBatch([5, { taskId: 3, accelerateType: 1, accelerateToken: 'SECRET-TOKEN-77' }]),
      dummy: [addon.getDummyTaskURL(), addon.getDummyTaskURL()],
    });`);
  assert.deepEqual(result.uninit, { error: 0 });
  assert.deepEqual(result.speed, { error: -13 });
  assert.deepEqual(result.buffer, { error: -13 });
  assert.equal(result.task0, null);
  assert.deepEqual(result.tasks, []);
  assert.deepEqual(result.empty, []);
  assert.deepEqual(result.all, []);
  assert.deepEqual(result.play, { error: 99999, url: '' });
  assert.deepEqual(result.created[0], { taskId: 0, task: 1, error: 99999 });
  assert.deepEqual(Object.keys(result.created[1]).slice(-2), ['taskId', 'error']);
  assert.deepEqual(result.tokens[0], { taskId: 0, error: 99999 });
  assert.equal(result.tokens[1].taskId, 3);
  const log = world.log();
  assert.ok(log.includes('[data] Task::data_ nullptr'));
  assert.ok(log.includes('task_id must be uint64_t'));
  assert.ok(!log.includes('SECRET-TOKEN'), 'no token in the log');
  const [a, b] = result.dummy;
  if (a.error === 0) {
    // Consecutive sub ids, also before initDAZ.
    const id = (u) => BigInt(u.url.split('/').pop());
    assert.equal(id(b), id(a) + 1n);
    assert.match(a.url, /\/zubrek\/grouptask\/dumny\/subgrouptask\/\d+$/);
  } else {
    // This engine build has no dummy sub-task URLs yet.
    assert.deepEqual(a, { error: -13, url: '' });
  }
});
