// A long run of the generated calls: node run.mjs <build dir> <seconds>
// runs fresh seeds against both add-ons of the build, one child node after
// the other, until the time is up; a seed that crashed, hung or stopped
// short is written to <build dir>/fuzz/crashes/node-<add-on>-<seed>.json
// (a corpus file that replays it).
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { runSeed } from './exports_fuzz.mjs';

const [buildDir, seconds = '60'] = process.argv.slice(2);
const addonOf = {
  'corve-node': path.resolve(buildDir, 'corve-node/corve_node.node'),
  libJivPlayer: path.resolve(buildDir, 'bridge/libJivPlayer/libJivPlayer.node'),
};
const crashes = path.resolve(buildDir, 'fuzz/crashes');
mkdirSync(crashes, { recursive: true });
const end = Date.now() + Number(seconds) * 1000;
const runs = { 'corve-node': 0, libJivPlayer: 0 };
let failed = 0;
for (let seed = Date.now() % 1000000007; Date.now() < end; seed += 7) {
  for (const kind of Object.keys(addonOf)) {
    const root = mkdtempSync(path.join(tmpdir(), 'jv-exports-fuzz-'));
    const env = { PATH: process.env.PATH, HOME: root, XDG_DATA_HOME: root, XDG_STATE_HOME: root,
      XDG_CONFIG_HOME: root, XDG_CACHE_HOME: root, XDG_RUNTIME_DIR: root,
      JIVPLAYER_EXECUTABLE: path.join(root, 'no-player') };
    const calls = 150;
    const run = runSeed({ addonPath: addonOf[kind], kind, seed, calls, env, cwd: root });
    ++runs[kind];
    if (run.status !== 0 || run.signal !== null || run.result?.calls !== calls) {
      ++failed;
      writeFileSync(path.join(crashes, `node-${kind}-${seed}.json`), JSON.stringify({ seed, calls }) + '\n');
      process.stderr.write(`node exports: ${kind} seed ${seed} failed (${run.signal ?? run.status})\n${run.stderr}\n`);
    }
    rmSync(root, { recursive: true, force: true, maxRetries: 5 });
  }
}
console.log(`node exports: ${runs['corve-node']} corve-node and ${runs.libJivPlayer} libJivPlayer seeds of 150 calls, ${failed} failed`);
process.exit(failed ? 1 : 0);
