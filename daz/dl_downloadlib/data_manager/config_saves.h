// ConfigSaves: task config saves and removals carried out off the saving
// thread.
//
// A save that must reach the disk before it replaces the config (one that
// records written bytes) writes its temporary on the calling thread, a
// cheap write into the page cache; the temporary's sync and its rename then
// run on one of the file-system worker's syncers (qj_run_on_syncer, as an
// urgent step), and the answer comes back to the calling thread. A finished
// task's config can go the same way (RemoveLater): nothing reads it after.
// So eng_main waits for the disk neither to save a config nor to drop one.
//
// Of the steps of one file still waiting, only the newest is ever carried
// out: an older save is dropped the moment a newer one is made (its
// temporary removed with its step on the syncer), so an older document never replaces a newer one
// whatever order the syncers run in; a waiting removal is done at once before anything newer. While
// a syncer renames or unlinks a file, every other step of that file waits for it to end. A save
// made without a sync (a first document that records nothing) is put in place at once, in the same
// order.
//
// Deleting or renaming a config goes through Remove or Settle, so that a
// late step never brings back a config that was deleted or moved: Remove
// drops the file's waiting save before it unlinks the file; Settle carries
// out the newest waiting step at once on the caller, for whoever needs the
// file as the newest step left it (a stop, a load, a rename, the engine's
// stop). SettleAll does that for every file, and CloseAll, once the
// file-system worker has stopped, for every file, closing what no answer
// will close any more.
//
// Without a file-system table on the calling thread (tools, other
// threads), or when no syncer takes the step, it is carried out at once on
// the caller, as JsonHelper::SaveText does. Any thread may call; the
// answers come on the thread that saved.
#pragma once

#include <cstddef>
#include <string>

class ConfigSaves {
 public:
  // Writes `text` (Base64 with `base64`, padded with `pad`, as
  // JsonHelper::SaveText does) to replace `path`. Without `sync` it is in
  // place when this returns (written straight into `path` when that is an
  // empty file, JsonHelper::FillEmpty); with it, once its sync is answered,
  // or at a Settle. 0, or JsonHelper's codes when the temporary could not be
  // written (the file unchanged).
  static int Save(const std::string& path, const std::string& text, bool base64, bool pad,
                  bool sync);
  // Drops the waiting save of `path`, then unlinks it: 0, or the system's
  // error number (ENOENT when there was no file).
  static int Remove(const std::string& path);
  // Unlinks `path` on a syncer (drops its waiting save first). For a
  // config nobody reads any more (a finished task's).
  static void RemoveLater(const std::string& path);
  // Carries out the newest waiting step of `path` now (nothing when none
  // waits).
  static void Settle(const std::string& path);
  static void SettleAll();
  // SettleAll, then closes what the answers would have closed: only once no
  // answer can come any more (the file-system worker has stopped).
  static void CloseAll();

  // Whether a step of `path` waits (a save for its sync, or a removal).
  static bool Waiting(const std::string& path);
  // Whether the last save of `path` that was carried out failed to reach
  // its place (the sync or the rename failed): the file holds an older
  // document. Cleared once a later save is in place, or by a Remove.
  static bool Failed(const std::string& path);
  // Steps made and not yet answered, dropped ones included.
  static size_t Outstanding();
};
