// Both exported functions called with generated values (see
// fuzz/node_exports/exports_fuzz.mjs): each seed of the corpus runs in a
// child node of its own on the private bus, which must make all its calls
// and exit normally. Launches go to a player program that does not exist.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { addonPath, privateWorld } from './harness.mjs';
import { runSeed } from '../../../fuzz/node_exports/exports_fuzz.mjs';

const world = privateWorld();
after(() => world.stop());
const corpus = path.join(path.dirname(fileURLToPath(import.meta.url)),
  '../../../fuzz/node_exports/corpus/libJivPlayer');

for (const name of readdirSync(corpus).sort()) {
  const { seed, calls } = JSON.parse(readFileSync(path.join(corpus, name), 'utf8'));
  test(`generated calls of seed ${seed} (${name})`, () => {
    const env = { ...process.env, JIVPLAYER_EXECUTABLE: path.join(world.root, 'no-player') };
    const run = runSeed({ addonPath, kind: 'libJivPlayer', seed, calls, env, cwd: world.root });
    assert.equal(run.signal, null, run.stderr);
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(run.result, { calls });
  });
}
