// Launching the player by URL: what its launch-URL parser reads back.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { eventually, fakePlayerPath, loadAddon, logText, privateWorld, waitForPlayer } from './harness.mjs';

const world = privateWorld();
// The player starts a moment late, so "OK" is seen to come before it runs.
const slowStart = path.join(world.root, 'slow-player');
writeFileSync(slowStart, `#!/bin/sh\nsleep 1\nexec ${JSON.stringify(fakePlayerPath)} "$@"\n`);
chmodSync(slowStart, 0o755);
process.env.JIVPLAYER_EXECUTABLE = slowStart;

const addon = loadAddon();
addon.setCallee(async (action) => {
  if (action === 'getUserInfo') return '{"userId":"u"}';
  if (action === 'getFileEntity') return '{"id":"cloud-1"}';
  return '{}';
});

let player;
after(async () => {
  if (player) {
    const pid = Number((await player.call('pid')).result);
    player.close();
    process.kill(pid, 'SIGKILL');
  }
  world.stop();
});

const urlEvents = async () => (await player.events()).filter((e) => e.event === 'url');

test('playLocalFile starts the player with the URL and resolves OK without waiting for it', async () => {
  const media = path.join(world.root, 'mon film é+ü.mkv');
  writeFileSync(media, 'x');
  const params = { path: media, subtitles: true, extra: { a: [1, 'b c'], n: null } };
  assert.equal(await addon.caller('playLocalFile', JSON.stringify(params)), 'OK');
  assert.equal(existsSync(world.playerSocket), false, 'resolved before the player ran');
  player = await waitForPlayer(world);
  const [url] = await eventually(urlEvents, 'the launch URL');
  assert.match(url.url, /%20/);
  assert.doesNotMatch(url.url, /\+/);
  assert.deepEqual(url.items, {
    path: media, fileKind: 'local', subtitles: 'true', extra: '{"a":[1,"b c"],"n":null}',
  });
  const play = await eventually(async () => (await player.events()).find((e) => e.event === 'playFile'),
    'the play request');
  assert.deepEqual([play.fileKind, play.path, play.userId], ['local', media, 'u']);
  assert.equal(logText(world).split('open app path').length - 1, 1);
});

test('playCloudFile: resId kept, an empty resId left out, a caller fileKind replaced; only the URL goes to a running player', async () => {
  const pid = (await player.call('pid')).result;
  const cases = [
    [{ fileId: 'f1', resId: 'hd' }, { fileId: 'f1', resId: 'hd', fileKind: 'cloud' }],
    [{ fileId: 'f2', resId: '' }, { fileId: 'f2', fileKind: 'cloud' }],
    [{ fileId: 'f3', fileKind: 'local' }, { fileId: 'f3', fileKind: 'cloud' }],
  ];
  for (const [index, [params, items]] of cases.entries()) {
    assert.equal(await addon.caller('playCloudFile', JSON.stringify(params)), 'OK');
    const urls = await eventually(async () => {
      const all = await urlEvents();
      return all.length === index + 2 && all;
    }, `URL ${index}`);
    assert.deepEqual(urls.at(-1).items, items);
  }
  assert.equal((await player.call('pid')).result, pid, 'the same player got every URL');
  assert.equal(logText(world).split('open app path').length - 1, 1, 'the player was started once');
  const plays = await eventually(async () => {
    const p = (await player.events()).filter((e) => e.event === 'playFile' && e.fileKind === 'cloud');
    return p.length === 3 && p;
  }, 'three cloud plays');
  // A launch URL without resId gives none (an empty one was left out of the URL).
  assert.deepEqual(plays.map((p) => p.resId ?? null).sort(), ['hd', null, null]);
});
