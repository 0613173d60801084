// ConfigSaves: task config saves whose disk sync runs off the saving thread.
//
// A save that must reach the disk before it replaces the config (one that
// records written bytes) writes its temporary on the calling thread, a
// cheap write into the page cache; the temporary's sync goes straight to
// the file-system worker's syncers (the table's sync_own_file), and the
// rename follows on the calling thread when the answer comes. So eng_main
// never waits for the disk to save a config.
//
// Of the saves of one file still waiting for their sync, only the newest
// is ever put in place: an older one is dropped (its temporary removed)
// the moment a newer one is made, so an older document never replaces a
// newer one whatever order the answers come in. A save made without a sync
// (a first document that records nothing) is put in place at once and
// drops the waiting ones the same way.
//
// Deleting or renaming a config goes through Remove or Settle, so that a
// late answer never brings back a config that was deleted or moved:
// Remove drops the file's waiting save before it unlinks the file; Settle
// puts the newest waiting save in place at once, its sync done on the
// caller, for whoever needs the file as the newest save left it (a stop,
// a load, a rename, the engine's stop). SettleAll does that for every
// file, and CloseAll, once the file-system worker has stopped, for every
// file and forgets what no answer will come for.
//
// Without a file-system table on the calling thread (tools, other
// threads), or when the sync cannot be posted, a save syncs and renames at
// once, as JsonHelper::SaveText does. Any thread may call; the answers
// come on the thread that saved.
#pragma once

#include <cstddef>
#include <string>

class ConfigSaves {
 public:
  // Writes `text` (Base64 with `base64`, padded with `pad`, as
  // JsonHelper::SaveText does) to replace `path`. Without `sync` it is in
  // place when this returns; with it, once its sync is answered, or at a
  // Settle. 0, or JsonHelper's codes when the temporary could not be
  // written (the file unchanged).
  static int Save(const std::string& path, const std::string& text, bool base64, bool pad,
                  bool sync);
  // Drops the waiting save of `path`, then unlinks it: 0, or the system's
  // error number (ENOENT when there was no file).
  static int Remove(const std::string& path);
  // Puts the newest waiting save of `path` in place now (nothing when none
  // waits).
  static void Settle(const std::string& path);
  static void SettleAll();
  // SettleAll, then closes what the answers would have closed: only once no
  // answer can come any more (the file-system worker has stopped).
  static void CloseAll();

  // Whether a save of `path` waits for its sync.
  static bool Waiting(const std::string& path);
  // Whether the last save of `path` that was carried out failed to reach
  // its place (the sync or the rename failed): the file holds an older
  // document. Cleared once a later save is in place, or by a Remove.
  static bool Failed(const std::string& path);
  // Saves made and not yet answered, dropped ones included.
  static size_t Outstanding();
};
