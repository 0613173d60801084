// The real player, started by the add-on as the host starts it, on a
// virtual X server: it stays up, plays the file and quits only when the
// host asks. The host's own standard streams are closed on exec, so the
// player must not depend on them.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { buildDir, eventually, loadAddon, privateWorld } from './harness.mjs';

const playerPath = path.join(buildDir, 'JivPlayer/App/bin/JivPlayer');
const clip = path.join(buildDir, 'media/clip.mkv');
const ready = existsSync(playerPath) && existsSync(clip);

const world = privateWorld();
process.env.JIVPLAYER_EXECUTABLE = playerPath;
process.env.QT_QPA_PLATFORM = 'xcb';
// The player logs its start-up: with closed streams those lines would land
// in whatever it opened first.
process.env.QT_LOGGING_RULES = 'jivplayer.shell.debug=true';

let xvfb;
let display;
before(async () => {
  if (!ready) return;
  xvfb = world.track(spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x720x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'pipe', 'ignore'] }));
  display = await new Promise((resolve) => {
    let text = '';
    xvfb.stdout.on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
  });
  process.env.DISPLAY = display;
});
after(() => {
  try { xvfb?.kill(); } catch { /* gone */ }
  world.stop();
});

// The share of clearly lit pixels on the whole screen.
function brightShare() {
  const grab = spawnSync('ffmpeg', ['-loglevel', 'error', '-f', 'x11grab', '-video_size', '1280x720', '-i', display,
    '-frames:v', '1', '-vf', 'scale=320:180', '-pix_fmt', 'gray', '-f', 'rawvideo', '-'],
  { maxBuffer: 1 << 24 });
  const pixels = grab.stdout;
  if (!pixels || pixels.length === 0) return 0;
  let lit = 0;
  for (const value of pixels) if (value > 60) lit += 1;
  return lit / pixels.length;
}

test('playLocalFile: the player stays up, plays and quits only when the host asks', { skip: !ready }, async () => {
  const addon = loadAddon();
  const calls = [];
  addon.setCallee(async (action, params) => {
    calls.push([action, params]);
    if (action === 'getUserInfo') return '{"userId":"u"}';
    return '{}';
  });
  assert.equal(await addon.caller('playLocalFile', JSON.stringify({ path: clip })), 'OK');
  await eventually(() => calls.some(([action]) => action === 'getUserInfo'), 'the player asking for the user');
  await eventually(() => brightShare() > 0.2, 'the picture on the screen', 30000);
  const closes = () => calls.filter(([action, params]) => action === 'onPlayerEvent' && JSON.parse(params).type === 0);
  assert.equal(closes().length, 0, 'the player said it was going');
  assert.ok(existsSync(world.playerSocket), 'the player runs');

  // The player may be gone before its answer is: only its going counts.
  await addon.caller('playClose', '{}').catch(() => 'gone');
  await eventually(() => !existsSync(world.playerSocket), 'the player to quit');
  await eventually(() => closes().length === 1, 'the exit notice');
});
