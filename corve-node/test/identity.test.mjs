// initDAZ's identity files, folders and log under private folders.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { privateWorld, runChild } from './harness.mjs';

const kInit = `report({ first: addon.initDAZ({ version: '1.2.3' }), again: addon.initDAZ(),
                        down: addon.unInitDAZ() });`;

test('initDAZ writes .uid and .peer_id, makes "daz" and logs its start', () => {
  const world = privateWorld();
  const { result, status } = runChild(world, kInit);
  assert.equal(status, 0);
  assert.deepEqual(result, { first: { error: 0 }, again: { error: 0 }, down: { error: 0 } });
  const uid = readFileSync(path.join(world.userData, '.uid'), 'utf8');
  const peer = readFileSync(path.join(world.userData, '.peer_id'), 'utf8');
  assert.equal(uid.length, 32);
  assert.equal(peer.length, 16);
  assert.ok(peer.endsWith('015v'));
  assert.equal(peer.slice(0, 12), createHash('sha256').update(uid).digest('hex').slice(0, 12));
  assert.ok(statSync(path.join(world.userData, 'daz')).isDirectory());
  assert.ok(!existsSync(path.join(world.userData, '.uid.tmp')));
  const log = world.log();
  assert.ok(log.includes('emt_init succeed'));
  assert.ok(log.includes('daz version 5.1020.7310.4 - 5.1020.7rc'));
  assert.ok(!log.includes('WnVicmVrTGludXhLZXk='), 'the application key is never logged');
});

test('a stored .uid with a trailing newline is kept; one of 31 or 33 characters is replaced', () => {
  const kept = 'k'.repeat(32);
  for (const [stored, keeps] of [[kept + '\n', true], ['s'.repeat(31), false], ['l'.repeat(33), false]]) {
    const world = privateWorld();
    mkdirSync(world.userData, { recursive: true });
    writeFileSync(path.join(world.userData, '.uid'), stored);
    assert.equal(runChild(world, kInit).status, 0);
    const uid = readFileSync(path.join(world.userData, '.uid'), 'utf8');
    if (keeps) {
      assert.equal(uid, stored, 'not rewritten');
    } else {
      assert.equal(uid.length, 32);
      assert.notEqual(uid[0], stored[0]);
    }
    const peer = readFileSync(path.join(world.userData, '.peer_id'), 'utf8');
    assert.equal(peer.slice(0, 12), createHash('sha256').update(uid.trim()).digest('hex').slice(0, 12));
  }
});

test('a stored .peer_id of 16 characters is kept as it is', () => {
  const world = privateWorld();
  mkdirSync(world.userData, { recursive: true });
  writeFileSync(path.join(world.userData, '.peer_id'), 'sixteen-chars-ok');
  assert.equal(runChild(world, kInit).status, 0);
  assert.equal(readFileSync(path.join(world.userData, '.peer_id'), 'utf8'), 'sixteen-chars-ok');
});

test('without a home folder initDAZ throws and the engine is not started', () => {
  const world = privateWorld();
  const { result } = runChild(world, `
    let message;
    try { addon.initDAZ({ version: '1.2.3' }); } catch (e) { message = e.message; }
    report({ message, speed: addon.setSpeedLimit(1, 1) });`,
  { env: { HOME: undefined, XDG_DATA_HOME: undefined } });
  assert.equal(result.message, '[InitDAZ] daz config path dir not exist');
  assert.deepEqual(result.speed, { error: -13 });
  assert.ok(world.log().includes('home dir  not exists'));
});
