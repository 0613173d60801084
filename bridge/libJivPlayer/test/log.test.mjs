// The add-on's log file, seen from node processes that load the add-on and end.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { addonPath, privateWorld } from './harness.mjs';

const world = privateWorld();
after(() => world.stop());
const backup = path.join(path.dirname(world.logPath), 'jivplayernode.old.log');

// One host session: load, run `body`, end (node's clean-up hook runs).
function session(body) {
  const run = spawnSync(process.execPath, ['-e', `
    const addon = require(${JSON.stringify(addonPath)});
    (async () => { ${body} })().catch((e) => { console.error(e); process.exit(3); });`],
  { env: process.env, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
}

test('a session logs its call and the clean-up line, the file starting with the module name', () => {
  session(`await addon.caller('getPlayerAppInfo', '{}').catch((e) => { if (e.code !== '1001') throw e; });`);
  const text = readFileSync(world.logPath, 'utf8');
  assert.ok(text.startsWith('\n[JivPlayerNode] '));
  const lines = text.split('\n').filter((l) => l.startsWith('[JivPlayerNode] '));
  assert.equal(lines[0], '[JivPlayerNode] ⚪️[callNode] XPCCaller init');
  assert.ok(lines.some((l) => l.includes('action = [getPlayerAppInfo] params = [{}] error = [nodeXPCNotConnect]')));
  assert.equal(lines.at(-1), '[JivPlayerNode] ⚪️[callNode] XPCCaller invalidate: actioner = nil listener = nil');
});

test('a file of exactly 5,242,880 bytes takes one more entry; the next rotates it over the older backup', () => {
  mkdirSync(path.dirname(world.logPath), { recursive: true });
  writeFileSync(backup, 'older generation');
  const full = 'x'.repeat(5242880);
  writeFileSync(world.logPath, full);
  session(`await addon.caller('playLocalFile', '{"path":""}').catch(() => {});`);
  assert.equal(readFileSync(backup, 'utf8'), `${full}\n[JivPlayerNode] ⚪️[callNode] XPCCaller init`);
  const fresh = readFileSync(world.logPath, 'utf8');
  assert.ok(fresh.startsWith('\n[JivPlayerNode] ⚪️[callNode] action = [playLocalFile]'), fresh);
});

test('lines from calls on many threads stay whole and no link query is written', () => {
  writeFileSync(world.logPath, '');
  session(`await Promise.all(Array.from({ length: 64 }, (_, i) =>
    addon.caller('playCloudFile', JSON.stringify({ fileId: 5, n: i, link: 'https://h/p?token=SECRET' }))
      .catch(() => {})));`);
  const text = readFileSync(world.logPath, 'utf8');
  assert.doesNotMatch(text, /SECRET/);
  const calls = text.split('\n').filter((l) => l.includes('action = [playCloudFile]'));
  assert.equal(calls.length, 64);
  const seen = new Set();
  for (const line of calls) {
    const m = line.match(/^\[JivPlayerNode\] ⚪️\[callNode\] action = \[playCloudFile\] params = \[\{"fileId":5,"link":"https:\/\/h\/p","n":(\d+)\}\] error = \[playerParamsInvalid\]$/);
    assert.ok(m, line);
    seen.add(m[1]);
  }
  assert.equal(seen.size, 64);
  assert.ok(existsSync(backup));
});
