// Calls every exported function of an add-on with generated values: the
// add-ons' JavaScript arguments are outside input to their native code.
// A run is a seed: the same seed makes the same calls, so a seed that
// crashed or hung node is its own reproduction. runSeed() makes the calls in
// a child node, which answers RESULT:{"calls":n} when every call returned
// or threw.
//
// The values: every JavaScript type, numbers at and past the integer and
// 32-bit edges, texts with NUL and lone surrogates, deep and cyclic-free
// nesting, objects carrying the keys the add-ons read, and callbacks that
// throw or return odd values. Paths point into the run's own folder and
// URLs at a loopback port nobody listens on: a call that succeeds stays
// inside the run.

import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';

export function random(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  return { next, int, pick: (list) => list[int(list.length)] };
}

const kNumbers = [0, -0, 1, -1, 0.5, -1.5, 2 ** 31 - 1, 2 ** 31, -(2 ** 31) - 1, 2 ** 32, 2 ** 53,
  2 ** 53 + 2, -(2 ** 53), 1e308, -1e308, Number.MAX_VALUE, Number.MIN_VALUE, NaN, Infinity,
  -Infinity, 123456789012, 7];

function text(r, world) {
  switch (r.int(9)) {
    case 0: return '';
    case 1: return 'a\u0000b';
    case 2: return '\ud800x\udfff';
    case 3: return 'x'.repeat(r.pick([1, 255, 256, 4096, 70000]));
    case 4: return r.pick(['..', '../..', '/', '.', 'a/b', '%00', '\n', '{"a":1}', '[]', 'null']);
    case 5: return `${world}/${r.pick(['dl', 'a b', '中文', ''])}`;
    case 6: return r.pick(['http://127.0.0.1:9/a.mp4', 'https://127.0.0.1:9/x?y=1#z', 'ftp://127.0.0.1:9/f',
      'http://', 'file:///etc/passwd', 'magnet:?xt=urn:btih:0', 'jivplayer://x']);
    case 7: return String(r.pick(kNumbers));
    default: return r.int(1e9).toString(36);
  }
}

export function value(r, world, depth = 0, keys = []) {
  const kind = r.int(depth > 3 ? 7 : 11);
  switch (kind) {
    case 0: return undefined;
    case 1: return null;
    case 2: return r.next() < 0.5;
    case 3: return r.pick(kNumbers);
    case 4: return r.int(2000);
    case 5: return text(r, world);
    case 6: return r.pick([10n, -1n, 2n ** 64n, Symbol('s'), () => {}, () => { throw new Error('callback'); }]);
    case 7: {
      const list = [];
      for (let i = r.int(6); i > 0; --i) list.push(value(r, world, depth + 1, keys));
      return list;
    }
    case 8: return r.pick([new Date(0), /x/, new Uint8Array(4), Buffer.from('ab'), new Map(), Promise.resolve(1)]);
    default: {
      const object = {};
      for (let i = r.int(8); i > 0; --i) {
        const key = keys.length && r.next() < 0.8 ? r.pick(keys) : text(r, world);
        object[key] = value(r, world, depth + 1, keys);
      }
      if (r.next() < 0.1) Object.defineProperty(object, r.pick(keys.length ? keys : ['k']), { get() { throw new Error('getter'); }, enumerable: true });
      return object;
    }
  }
}

// Arguments for one call of `name`: generated values, and for the bridge's
// caller the (action, params text) shape it reads, with texts that are
// JSON of generated values most of the time.
export function argumentsFor(r, kind, name, world) {
  const { keys } = addons[kind];
  if (kind === 'libJivPlayer' && name === 'caller' && r.next() < 0.8) {
    const action = r.next() < 0.7 ? r.pick(['playCloudFile', 'playLocalFile', 'getPlayerAppInfo',
      'getPlayerState', 'setVolume', '']) : text(r, world);
    let params;
    try {
      params = JSON.stringify(value(r, world, 0, keys)) ?? 'undefined';
    } catch {
      params = text(r, world);
    }
    return [action, r.next() < 0.9 ? params : value(r, world, 0, keys)];
  }
  if (kind === 'libJivPlayer' && name === 'setCallee' && r.next() < 0.8) {
    return [r.pick([() => 'x', () => { throw new Error('callee'); }, async () => ({ a: 1 }), () => undefined,
      (a, p) => p, () => 12n, () => new Promise(() => {})])];
  }
  if (kind === 'corve-node' && r.next() < 0.5) return wellFormed(r, name, world);
  const args = [];
  for (let n = r.int(4); n > 0; --n) args.push(value(r, world, 0, keys));
  return args;
}

// Arguments of the shapes the engine's calls take, one field now and then
// replaced by any value: most calls get past the checks into the engine.
function wellFormed(r, name, world) {
  const id = () => r.pick([1, 2, 3, r.int(100), 2 ** 32 + 1]);
  const task = () => ({ downloadPath: `${world}/dl`, fileName: r.pick(['a.mp4', 'b c.bin', '中.ts']),
    fileSize: r.pick([0, 1, 1000, 2 ** 40]), fromType: r.int(4), url: text(r, world) });
  const shapes = {
    initDAZ: () => [{ version: '1.0.0', autoStart: r.next() < 0.5, maxRunningTaskNum: r.int(8) }],
    createTask: () => [task()],
    createTasks: () => [[task(), task()]],
    reDownloadTask: () => [id()],
    getTask: () => [id()],
    getTasks: () => [[id(), id()]],
    startTasks: () => [[id()]],
    stopTasks: () => [[id()]],
    deleteTasks: () => [{ taskIds: [id()], deleteFile: r.next() < 0.5 }],
    addEventListener: () => [r.int(8), () => {}],
    removeEventListener: () => [r.int(8), r.int(8)],
    setSpeedLimit: () => [r.pick(kNumbers), r.pick(kNumbers)],
    changeOriginSource: () => [id(), text(r, world)],
    changeOriginSourceBatch: () => [[{ taskId: id(), url: text(r, world) }]],
    setDownloadBufferSize: () => [{ singleTaskMax: r.pick(kNumbers), singleTaskReserve: r.int(1e6), overallShareMax: r.int(1e7) }],
    setAccelerateToken: () => [{ taskId: id(), accelerateToken: text(r, world), accelerateType: r.int(3) }],
    setAccelerateTokenBatch: () => [[{ taskId: id(), accelerateToken: 't', accelerateType: 1 }]],
    removeAccelerateToken: () => [id()],
    getLocalPlayURL: () => [id()],
    getDummyTaskURL: () => [text(r, world)],
    setMaxRunningNum: () => [r.int(10), r.int(10)],
  };
  const args = (shapes[name] ?? (() => []))();
  const object = args.find((a) => a && typeof a === 'object' && !Array.isArray(a));
  if (object && r.next() < 0.5) {
    const keys = Object.keys(object);
    object[r.pick(keys)] = value(r, world, 1, keys);
  }
  return args;
}

// Runs `calls` calls of the add-on at `addonPath` (`kind` names its table)
// with `seed` in a child node started in `cwd` with `env`; gives the
// child's exit status, signal, output and the number of calls it made.
export function runSeed({ addonPath, kind, seed, calls, env, cwd, timeout = 120000 }) {
  const script = path.join(cwd, `exports-fuzz-${seed}.mjs`);
  writeFileSync(script, `
import { createRequire } from 'node:module';
import { random, argumentsFor, addons } from ${JSON.stringify(import.meta.url)};
const addon = createRequire(import.meta.url)(${JSON.stringify(path.resolve(addonPath))});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms).unref());
const r = random(${seed});
const world = process.cwd();
const { names } = addons[${JSON.stringify(kind)}];
let done = 0;
for (let i = 0; i < ${calls}; ++i) {
  const name = r.pick(names);
  const args = argumentsFor(r, ${JSON.stringify(kind)}, name, world);
  try {
    const out = addon[name](...args);
    if (out && typeof out.then === 'function') await Promise.race([out.catch(() => {}), sleep(2000)]);
  } catch (e) {
    if (!(e instanceof Error)) throw new Error('a native call threw a non-error: ' + String(e));
  }
  ++done;
}
try { addon.unInitDAZ?.(); } catch {}
process.stdout.write('\\nRESULT:' + JSON.stringify({ calls: done }) + '\\n');
process.exit(0);
`);
  const out = spawnSync(process.execPath, [script], { env, cwd, encoding: 'utf8', timeout });
  const line = (out.stdout ?? '').split('\n').filter((l) => l.startsWith('RESULT:')).pop();
  return {
    status: out.status, signal: out.signal, stderr: out.stderr ?? '',
    result: line ? JSON.parse(line.slice('RESULT:'.length)) : undefined,
  };
}

export const addons = {
  'corve-node': {
    names: ['initDAZ', 'unInitDAZ', 'createTask', 'createTasks', 'reDownloadTask', 'getTask', 'getTasks',
      'getAllTasks', 'startTasks', 'stopTasks', 'deleteTasks', 'addEventListener', 'removeEventListener',
      'setSpeedLimit', 'changeOriginSource', 'changeOriginSourceBatch', 'setDownloadBufferSize',
      'setAccelerateToken', 'setAccelerateTokenBatch', 'removeAccelerateToken', 'getLocalPlayURL',
      'getDummyTaskURL', 'setMaxRunningNum'],
    keys: ['version', 'autoStart', 'maxRunningTaskNum', 'downloadPath', 'fileName', 'fileSize', 'fromType',
      'url', 'taskId', 'taskIds', 'deleteFile', 'accelerateToken', 'accelerateType', 'token', 'name',
      'singleTaskMax', 'singleTaskReserve', 'overallShareMax', 'gcid', 'data'],
  },
  libJivPlayer: {
    names: ['caller', 'setCallee'],
    keys: ['fileId', 'path', 'fileKind', 'token', 'url', 'position', 'name', 'space'],
  },
};
