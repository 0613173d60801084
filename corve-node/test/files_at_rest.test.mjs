// What a run of the add-on leaves on disk: a download from nginx on loopback
// whose URL carries user information and a token, one more stopped half
// way, then every file below the add-on's folders (identities, store,
// backup, key, logs) and the stopped task's config is walked: files 0600,
// the add-on's folders 0700, and no secret in the clear or in Base64.
// Skipped for the add-on built over the engine's recording stand-in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { chmodSync, lstatSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { privateWorld, realEngineSkip, runChild, startNginx as startHarnessNginx } from './harness.mjs';

const opts = { skip: realEngineSkip(), timeout: 120000 };

// nginx sending /slow/ at 1 MiB/s, so a task there can be stopped half way.
async function startNginx(dir) {
  const slow = path.join(dir, 'www', 'slow');
  mkdirSync(slow, { recursive: true });
  chmodSync(slow, 0o755);
  return startHarnessNginx(dir, { http: `access_log ${dir}/access.log;`, server: 'location /slow/ { limit_rate 1m; }' });
}

// How `secret` shows in `bytes`: in the clear, in Base64 at any of the
// three byte alignments, or not at all.
function shows(bytes, secret) {
  if (bytes.includes(Buffer.from(secret))) return 'clear';
  for (let pad = 0; pad < 3; pad++) {
    const b64 = Buffer.concat([Buffer.alloc(pad), Buffer.from(secret)]).toString('base64');
    if (b64.length >= 12 && bytes.includes(Buffer.from(b64.slice(4, b64.length - 4)))) return 'base64';
  }
  return '';
}

function walk(root, visit) {
  for (const name of readdirSync(root)) {
    const p = path.join(root, name);
    const st = lstatSync(p);
    visit(p, st);
    if (st.isDirectory()) walk(p, visit);
  }
}

test('no secret in any file the add-on wrote, and all of them private', opts, async () => {
  const world = privateWorld();
  const server = await startNginx(world.root);
  const user = 'NodeUsr5e2a9c', pass = 'NodePw8b1d4f7', token = 'NodeTok3c7e1a9';
  try {
    writeFileSync(path.join(server.www, 'clip.mp4'), randomBytes(1024 * 1024));
    writeFileSync(path.join(server.www, 'slow', 'long.mp4'), randomBytes(12 * 1024 * 1024));
    const dl = path.join(world.root, 'downloads');
    mkdirSync(dl);
    const base = `http://${user}:${pass}@127.0.0.1:${server.port}`;
    const { result, status, stderr } = runChild(world, `
      process.umask(0);  // every mode below is the add-on's own choice
      const base = ${JSON.stringify(base)}, dl = ${JSON.stringify(dl)}, token = ${JSON.stringify(token)};
      const events = [];
      const waitFor = async (what, ms = 30000) => {
        for (let t = 0; t < ms; t += 50) { const v = what(); if (v) return v; await sleep(50); }
        throw new Error("timed out: " + JSON.stringify(events.map((e) => [e.id, e.ev])) + " " + JSON.stringify([addon.getTask(clip.taskId), addon.getTask(long.taskId)]));
      };
      process.stderr.write('step: init\\n');
      addon.initDAZ({ version: '1.0.0' });
      const listener = (id, ev) => events.push({ id, ev });
      addon.addEventListener(0, listener);
      const create = (name, url) => addon.createTask({ downloadPath: dl, fileName: name, fileSize: 0, fromType: 1, url });
      const clip = create('clip.mp4', base + '/clip.mp4?token=' + token + '&qjtc=0');
      const long = create('long.mp4', base + '/slow/long.mp4?token=' + token + '&qjtc=0');
      addon.startTasks([clip.taskId, long.taskId]);
      process.stderr.write('step: started\\n');
      await waitFor(() => events.find((e) => e.id === clip.taskId && e.ev === 1));
      process.stderr.write('step: clip done\\n');
      await waitFor(() => (addon.getTask(long.taskId)?.downloadSize ?? 0) > 1024 * 1024);
      process.stderr.write('step: stop\\n');
      addon.stopTasks([long.taskId]);
      await waitFor(() => events.find((e) => e.id === long.taskId && e.ev === 3));
      process.stderr.write('step: uninit\\n');
      addon.removeEventListener(0, listener);
      addon.unInitDAZ();
      report({ ok: true });`, { timeout: 90000 });
    assert.equal(status, 0, `${stderr}\nlog:\n${world.log()}`);
    assert.deepEqual(result, { ok: true });

    const seen = [];
    const problems = [];
    const check = (p, st, ownFolder) => {
      if (st.isDirectory()) {
        if (ownFolder && (st.mode & 0o777) !== 0o700) problems.push(`${p}: folder mode ${(st.mode & 0o777).toString(8)}`);
        return;
      }
      if (!st.isFile()) return;
      seen.push(p);
      const bytes = readFileSync(p);
      for (const secret of [user, pass, token]) {
        const how = shows(bytes, secret);
        if (how) problems.push(`${p}: ${secret} in ${how}`);
      }
      // The downloads themselves are the user's documents; what the engine
      // keeps about them (hidden configs) is private.
      const data = !ownFolder && !path.basename(p).startsWith('.');
      if (!data && (st.mode & 0o777) !== 0o600) problems.push(`${p}: file mode ${(st.mode & 0o777).toString(8)}`);
    };
    for (const own of [world.userData, path.join(world.dirs.state, 'Zubrek')]) {
      check(own, lstatSync(own), true);
      walk(own, (p, st) => check(p, st, true));
    }
    walk(dl, (p, st) => check(p, st, false));
    assert.deepEqual(problems, []);
    for (const part of ['/.uid', '/.peer_id', '/daz/daz_map.db', '/daz/.daz_map_backup.db', '/daz/.daz_credential.key',
                        '/corve_node_addon.log', '/.long.mp4.js'])
      assert.ok(seen.some((p) => p.endsWith(part)), `${part} not among:\n${seen.join('\n')}`);
  } finally {
    server.child.kill();
  }
});
