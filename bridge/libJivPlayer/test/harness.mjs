// What the add-on's node tests share: private folders and a private
// dbus-daemon for this test process, the add-on and fake player built by
// CMake (JV_BUILD_DIR), and a client for the fake player's socket.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, existsSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const buildDir = process.env.JV_BUILD_DIR ?? path.resolve('build');
export const addonPath = path.join(buildDir, 'bridge/libJivPlayer/libJivPlayer.node');
export const fakePlayerPath = path.join(buildDir, 'bridge/libJivPlayer/jivplayer_fake');

// Private HOME, XDG folders and session bus; must run before the add-on loads.
export function privateWorld() {
  const root = mkdtempSync(path.join(tmpdir(), 'jv-node-'));
  const dirs = {};
  for (const [variable, name] of [['HOME', 'home'], ['XDG_RUNTIME_DIR', 'run'],
    ['XDG_STATE_HOME', 'state'], ['XDG_CONFIG_HOME', 'config'], ['XDG_DATA_HOME', 'data'],
    ['XDG_CACHE_HOME', 'cache']]) {
    dirs[name] = path.join(root, name);
    mkdirSync(dirs[name], { recursive: true, mode: 0o700 });
    process.env[variable] = dirs[name];
  }
  const config = path.join(root, 'bus.conf');
  writeFileSync(config, `<busconfig><type>session</type><listen>unix:dir=${root}</listen>
<auth>EXTERNAL</auth><policy context='default'><allow send_destination='*' eavesdrop='true'/>
<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>`);
  const daemon = spawnSync('dbus-daemon', [`--config-file=${config}`, '--fork', '--print-address=1',
    '--print-pid=1'], { encoding: 'utf8' });
  const [address, pid] = daemon.stdout.trim().split('\n');
  process.env.DBUS_SESSION_BUS_ADDRESS = address;
  process.env.JIVPLAYER_EXECUTABLE = fakePlayerPath;
  process.env.QT_QPA_PLATFORM = 'offscreen';
  const children = [];
  // The add-on may still write its log while node exits: the folder goes at
  // stop and once more at exit.
  const removeRoot = () => rmSync(root, { recursive: true, force: true, maxRetries: 5 });
  process.once('exit', removeRoot);
  return {
    root, dirs, address,
    logPath: path.join(dirs.state, 'Zubrek', 'jivplayernode.log'),
    playerSocket: path.join(dirs.run, 'com.jivcloud.jivplayer.mac.sock'),
    hostSocket: path.join(dirs.run, 'com.jivcloud.zubrek.mac.xpcservice.sock'),
    track(child) { children.push(child); return child; },
    stop() {
      for (const c of children) { try { c.kill('SIGKILL'); } catch { /* gone */ } }
      try { process.kill(Number(pid)); } catch { /* gone */ }
      // The add-on's log thread can make its file again while the folder
      // goes; what it left is removed at exit.
      try { removeRoot(); } catch { /* removed at exit */ }
    },
  };
}

export function loadAddon() {
  return createRequire(import.meta.url)(addonPath);
}

export async function eventually(check, what = 'condition', ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

// A connection to the fake player's socket: 4-byte big-endian length, JSON.
export async function playerClient(socketPath) {
  const socket = await new Promise((resolve, reject) => {
    const s = net.createConnection(socketPath);
    s.once('error', reject);
    s.once('connect', () => resolve(s));
  });
  let buffer = Buffer.alloc(0);
  let greeted = false;
  let nextId = 1;
  const pending = new Map();
  const greeting = new Promise((resolve) => {
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      if (!greeted && buffer.length >= 1) { greeted = true; buffer = buffer.subarray(1); resolve(); }
      while (buffer.length >= 4) {
        const n = buffer.readUInt32BE(0);
        if (buffer.length < 4 + n) break;
        const message = JSON.parse(buffer.subarray(4, 4 + n).toString('utf8'));
        buffer = buffer.subarray(4 + n);
        const done = pending.get(message.id);
        pending.delete(message.id);
        if (done) done(message);
      }
    });
  });
  socket.on('close', () => { for (const done of pending.values()) done({ closed: true }); });
  await greeting;
  return {
    call(action, params = {}) {
      const id = nextId++;
      const body = Buffer.from(JSON.stringify({ id, target: 'test', action, params }), 'utf8');
      const header = Buffer.alloc(4);
      header.writeUInt32BE(body.length);
      return new Promise((resolve) => { pending.set(id, resolve); socket.write(Buffer.concat([header, body])); });
    },
    async events() { return JSON.parse((await this.call('events')).result); },
    close() { socket.destroy(); },
  };
}

export async function waitForPlayer(world) {
  await eventually(() => existsSync(world.playerSocket), 'the fake player');
  return eventually(async () => { try { return await playerClient(world.playerSocket); } catch { return null; } },
    'the fake player to accept');
}

export function startFakePlayer(world, args = []) {
  return world.track(spawn(fakePlayerPath, args, { stdio: 'ignore' }));
}

export function logText(world) {
  return existsSync(world.logPath) ? readFileSync(world.logPath, 'utf8') : '';
}

export function expectCode(code, message) {
  return (error) => error instanceof Error && error.code === code && (message === undefined || error.message === message);
}
