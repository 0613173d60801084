// The host's end of the bridge: starts the player for a local file, as the
// host application does, answers the player's questions, and once the
// player has asked for the signed-in user asks it to close. Run from the
// repository's folder after `make build`, on a desktop session:
//   node examples/play_with_host.js ~/Videos/film.mkv
const path = require('node:path');

const bridge = require(path.resolve(process.env.JV_BUILD_DIR ?? 'build', 'bridge/libJivPlayer/libJivPlayer.node'));
const media = path.resolve(process.argv[2] ?? '/home/me/film.mkv');

async function main() {
  // The add-on's socket does not keep node running: this does, and gives
  // up after two minutes.
  const keep = setTimeout(() => { console.error('the player did not come'); process.exit(1); }, 120000);
  let asked;
  const playerAsked = new Promise((resolve) => { asked = resolve; });
  let closed;
  const playerClosed = new Promise((resolve) => { closed = resolve; });
  bridge.setCallee(async (action, params) => {
    if (action === 'getUserInfo') { asked(); return '{"userId":"u"}'; }
    // Event type 0: the player is going.
    if (action === 'onPlayerEvent' && JSON.parse(params).type === 0) closed();
    return '{}';
  });
  console.log('playLocalFile:', await bridge.caller('playLocalFile', JSON.stringify({ path: media })));  // 'OK'
  await playerAsked;
  console.log('the player is up');
  await bridge.caller('playClose', '{}').catch(() => 'gone');
  await playerClosed;
  console.log('the player has closed');
  clearTimeout(keep);
  process.exit(0);
}

main().catch((error) => { console.error(error); process.exit(1); });
