// What the add-on's node tests share: each scenario runs in a child node of
// its own (the add-on's module state and logger are per process), with a
// private HOME and XDG folders, and hands its findings back as JSON.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const buildDir = process.env.JV_BUILD_DIR ?? path.resolve('build');
export const addonPath = path.join(buildDir, 'corve-node/corve_node.node');
// The same add-on over the engine's recording stand-in, with `__test` hooks.
export const hooksAddonPath = path.join(buildDir, 'corve-node/corve_node_hooks.node');

export function privateWorld() {
  const root = mkdtempSync(path.join(tmpdir(), 'corve-node-'));
  process.on('exit', () => rmSync(root, { recursive: true, force: true }));
  const dirs = {};
  for (const name of ['home', 'data', 'state', 'config', 'cache']) {
    dirs[name] = path.join(root, name);
    mkdirSync(dirs[name], { recursive: true, mode: 0o700 });
  }
  const env = {
    PATH: process.env.PATH,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_STATE_HOME: dirs.state,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache,
  };
  return {
    root, dirs, env,
    userData: path.join(dirs.data, 'Zubrek'),
    logPath: path.join(dirs.state, 'Zubrek', 'corve_node_addon.log'),
    log() { return existsSync(this.logPath) ? readFileSync(this.logPath, 'utf8') : ''; },
  };
}

// Runs `body` (the text of an async function body that sees `addon` and
// `report(value)`) in a child node; gives its exit status, output and the
// reported value. `addon` picks the module (the shipped one by default).
export function runChild(world, body, { env = {}, timeout = 60000, addon = addonPath } = {}) {
  const script = path.join(world.root, `child-${Math.random().toString(36).slice(2)}.mjs`);
  writeFileSync(script, `
import { createRequire } from 'node:module';
const addon = createRequire(import.meta.url)(${JSON.stringify(addon)});
const report = (value) => process.stdout.write('\\nRESULT:' + JSON.stringify(value) + '\\n');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
await (async () => { ${body} })();
`);
  const childEnv = { ...world.env, ...env };
  for (const [k, v] of Object.entries(childEnv)) if (v === undefined) delete childEnv[k];
  const out = spawnSync(process.execPath, [script], { env: childEnv, encoding: 'utf8', timeout });
  const line = (out.stdout ?? '').split('\n').filter((l) => l.startsWith('RESULT:')).pop();
  return {
    status: out.status,
    signal: out.signal,
    stdout: out.stdout,
    stderr: out.stderr,
    result: line ? JSON.parse(line.slice('RESULT:'.length)) : undefined,
  };
}
