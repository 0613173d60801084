// The JavaScript interface and the host service against a fake player.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { after, before, test } from 'node:test';

import {
  addonPath, eventually, expectCode, loadAddon, logText, privateWorld, startFakePlayer, waitForPlayer,
} from './harness.mjs';

const world = privateWorld();
after(() => world.stop());
const addon = loadAddon();

// Counts the service-started notices on the private bus.
let notices = '';
before(async () => {
  const monitor = world.track(spawn('dbus-monitor', ['--address', world.address]));
  monitor.stdout.on('data', (d) => { notices += d.toString(); });
  await eventually(() => notices.includes('NameAcquired'), 'dbus-monitor');
});
const startedNotices = () => (notices.match(/string "com\.jivcloud\.zubrek\.mac\.xpcservice\.started"/g) ?? []).length;

test('exports are exactly caller and setCallee, built for Node-API 8', () => {
  assert.deepEqual(Object.keys(addon).sort(), ['caller', 'setCallee']);
  assert.equal(typeof addon.caller, 'function');
  assert.equal(typeof addon.setCallee, 'function');
  assert.throws(() => addon.caller(1, '{}'), TypeError);
  assert.throws(() => addon.setCallee('not a function'), TypeError);
  const version = spawnSync('python3', ['-c', `import ctypes, os
lib = ctypes.CDLL(${JSON.stringify(addonPath)}, mode=os.RTLD_LAZY)
print(lib.node_api_module_get_api_version_v1())`], { encoding: 'utf8' });
  assert.equal(version.stdout.trim(), '8', version.stderr);
});

test('params that are not an object, or launch keys that are not text, give playerParamsInvalid', async () => {
  const cases = [
    ['getPlayerAppInfo', '[]'], ['getPlayerAppInfo', ''], ['getPlayerAppInfo', 'null'],
    ['playCloudFile', '{"fileId":5}'], ['playLocalFile', '{"path":""}'], ['playLocalFile', '{}'],
  ];
  for (const [action, params] of cases) {
    await assert.rejects(addon.caller(action, params), expectCode('3000', 'playerParamsInvalid'),
      `${action} ${params}`);
  }
  assert.equal(existsSync(world.playerSocket), false, 'nothing was launched');
});

let player;
test('before a player connects host actions fail with 1001; the notice went out once and the player can connect', async () => {
  await assert.rejects(addon.caller('getPlayerAppInfo', '{}'), expectCode('1001', 'nodeXPCNotConnect'));
  assert.ok(existsSync(world.hostSocket));
  await eventually(() => startedNotices() === 1, 'the started notice');
  startFakePlayer(world);
  player = await waitForPlayer(world);
  // Its first request connects it (no callee yet: the host answers 2000).
  const first = await player.call('request', { action: 'getDriveAppInfo', params: {} });
  assert.equal(first.error.code, 2000);
  assert.equal(first.error.domain, 'JivPlayerNode.NodeErrorType');
  const info = JSON.parse(await addon.caller('getPlayerAppInfo', '{}'));
  assert.deepEqual(info, { version: '9.9.9', version_build: '99', theme: 'dark' });
  await addon.caller('getPlayerAppInfo', '{"a":1}');
  assert.equal(startedNotices(), 1);
});

test('player requests to "drive" reach the callee, and its outcome reaches the player', async () => {
  const seen = [];
  addon.setCallee(async (action, params) => { seen.push([action, params]); return `{"userId":"u-${action}"}`; });
  let r = await player.call('request', { action: 'getUserInfo', params: { fileId: 'x' } });
  assert.equal(r.result, '{"userId":"u-getUserInfo"}');
  assert.deepEqual(seen, [['getUserInfo', '{"fileId":"x"}']]);

  addon.setCallee(() => 'plain string');
  r = await player.call('request', { action: 'getUserInfo', params: {} });
  assert.equal(r.error.code, 2003);
  addon.setCallee(async () => '');
  r = await player.call('request', { action: 'getUserInfo', params: {} });
  assert.equal(r.error.code, 2003);
  addon.setCallee(async () => { const e = new Error('no user'); e.code = '42'; throw e; });
  r = await player.call('request', { action: 'getUserInfo', params: {} });
  assert.deepEqual(r.error, { domain: 'JivPlayerNode.JSError', code: 42, message: 'no user' });
  addon.setCallee(() => { throw new TypeError('thrown'); });
  r = await player.call('request', { action: 'getUserInfo', params: {} });
  assert.deepEqual(r.error, { domain: 'JivPlayerNode.JSError', code: 0, message: 'thrown' });

  // The second registration wins.
  addon.setCallee(async () => 'first');
  addon.setCallee(async () => '{"second":true}');
  r = await player.call('request', { action: 'getGlobalConfig', params: {} });
  assert.equal(r.result, '{"second":true}');
});

test('targets: "Drive" is not supported, "player" goes back to the player', async () => {
  let r = await player.call('raw', { target: 'Drive', action: 'getUserInfo', params: {} });
  assert.deepEqual(r.error, { domain: 'JivPlayerNode.NodeErrorType', code: -1, message: 'notSupported' });
  r = await player.call('raw', { target: 'player', action: 'getPlayerAppInfo', params: {} });
  assert.deepEqual(JSON.parse(r.result), { version: '9.9.9', version_build: '99', theme: 'dark' });
});

test('no token and no link query reaches the log', async () => {
  addon.setCallee(async () => JSON.stringify({
    id: 'f', medias: [{ media_id: 'm', need_more_quota: false, is_origin: false, is_visible: true,
      is_default: true, link: { url: 'https://cdn.example/v.mp4?auth=SECRET-Q', token: 'SECRET-T' } }],
  }));
  const r = await player.call('request', { action: 'getFileEntity', params: { fileId: 'f' } });
  assert.match(r.result, /SECRET-T/);
  await eventually(() => logText(world).includes('🟢[callJS] action = [getFileEntity]'), 'the callJS line');
  const text = logText(world);
  assert.doesNotMatch(text, /SECRET/);
  assert.match(text, /"token":"\*\*\*"/);
  assert.match(text, /https:\/\/cdn\.example\/v\.mp4"/);
});

test('with two player connections host actions reach the second after the first closes', async () => {
  const r = await player.call('reconnect');
  assert.equal(r.result, 'connected');
  await eventually(async () => (await player.events()).filter((e) => e.event === 'driveDidConnect').length === 2,
    'the second connection');
  // The player drops its first connection as it opens the second; the host
  // may hear that close before it accepts the new one, and for that moment
  // has no player to reach (1001). Any other failure is a failure.
  const info = await eventually(async () => {
    try {
      return JSON.parse(await addon.caller('getPlayerAppInfo', '{}'));
    } catch (error) {
      if (error.code !== '1001') throw error;
      return null;
    }
  }, 'a host action through the second connection');
  assert.equal(info.version, '9.9.9');
  const events = await player.events();
  assert.equal(events.filter((e) => e.event === 'driveDidDisconnect').length, 0);
});

test('killing the player with a host action in flight rejects it with 1001', async () => {
  await player.call('hang');
  const pid = Number((await player.call('pid')).result);
  const inFlight = addon.caller('getPlayerAppInfo', '{}');
  await eventually(async () => (await player.events()).some((e) => e.event === 'getPlayerAppInfo held'),
    'the call held at the player');
  process.kill(pid, 'SIGKILL');
  await assert.rejects(inFlight, expectCode('1001', 'nodeXPCNotConnect'));
  await eventually(() => logText(world).includes('🔴[callPlayer] XPCActioner ~deinit ~JivPlayerNode.XPCActioner'),
    'the line of the ended connection');
  player.close();
});
