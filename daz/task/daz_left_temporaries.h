// Temporaries the engine's atomic writer leaves behind when the process is
// killed between creating a save's temporary ("NAME.XXXXXX": the saved
// file's name, a dot and six letters or digits) and renaming it. A task
// clears its own as it starts; at start-up the layer clears them for every
// task of its store, so a task that is not started again leaves none either.
#pragma once

#include <time.h>

#include <string>
#include <vector>

class dazTask;

// The files of `task` the engine saves through the atomic writer: the
// config of its data file and, for an HLS task, the resume file and the
// main playlist (with their copies) in its folder. Empty for other kinds.
std::vector<std::string> daz_atomicallyWrittenFiles(const dazTask& task);

// Removes the temporaries of `files` that were last modified before
// `before` (a save under way since then keeps its temporary). The files are
// grouped by folder and each folder is read once. Returns how many went.
size_t daz_removeLeftTemporaries(const std::vector<std::string>& files, const timespec& before);
