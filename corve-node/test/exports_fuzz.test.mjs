// Every exported function called with generated values (see
// fuzz/node_exports/exports_fuzz.mjs): each seed of the corpus runs in a
// child node of its own, which must make all its calls and exit normally.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { addonPath, privateWorld } from './harness.mjs';
import { runSeed } from '../../fuzz/node_exports/exports_fuzz.mjs';

const corpus = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../fuzz/node_exports/corpus/corve-node');

for (const name of readdirSync(corpus).sort()) {
  const { seed, calls } = JSON.parse(readFileSync(path.join(corpus, name), 'utf8'));
  test(`generated calls of seed ${seed} (${name})`, () => {
    const world = privateWorld();
    const run = runSeed({ addonPath, kind: 'corve-node', seed, calls, env: world.env, cwd: world.root });
    assert.equal(run.signal, null, run.stderr);
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(run.result, { calls });
  });
}
