// Downloads one URL with the engine from node and waits for event 1
// (succeeded). Run from the repository's folder after `make build`:
//   node examples/download.js http://127.0.0.1:8080/clip.mp4 [folder]
// The folder is the temporary one ($TMPDIR, else /tmp) unless given.
const os = require('node:os');
const path = require('node:path');

const corve = require(path.resolve(process.env.JV_BUILD_DIR ?? 'build', 'corve-node/corve_node.node'));
const url = process.argv[2] ?? 'http://127.0.0.1:8080/clip.mp4';
const downloadPath = process.argv[3] ?? os.tmpdir();

corve.initDAZ({ version: '1.0.0' });
corve.addEventListener(0, function onTask(taskId, event, task) {
  if (event !== 1) return;
  console.log('done', task.downloadPath, task.fileName, task.downloadSize);
  corve.removeEventListener(0, onTask);
  corve.unInitDAZ();
});
const { taskId, error } = corve.createTask({ downloadPath, fileName: path.basename(new URL(url).pathname),
  fileSize: 0, fromType: 1, url });
if (error === 0) corve.startTasks([taskId]);
else { console.error('createTask failed', error); process.exitCode = 1; corve.unInitDAZ(); }
