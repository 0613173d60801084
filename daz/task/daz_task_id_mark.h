// dazTaskIdMark: the highest task id that may have been handed out, kept in
// "daz_task_id" beside the task store. A task's row can be gone (deleted, or
// never committed before the process was killed) while the host still holds
// its id; the counter therefore starts above this mark as well as above the
// stored rows, so that no id is ever handed to a second task.
//
// Ids are reserved in blocks: the mark on disk runs ahead of the counter, and
// only the id that passes it writes the file again (a temporary file, synced
// and renamed into place, so a crash leaves the old mark or the new one).
#pragma once

#include <cstdint>
#include <string>

class dazTaskIdMark {
 public:
  static constexpr uint64_t kBlock = 1024;

  // Reads the mark of `folder` (0 when there is none or it does not parse);
  // an empty folder keeps nothing on disk.
  void open(const std::string& folder);
  uint64_t mark() const { return m_mark; }
  // True when ids up to `id` are covered by the mark on disk, writing a new
  // mark (id plus a block) when they were not. False when that write failed:
  // the id must not be handed out.
  bool cover(uint64_t id);
  // After a cover that failed: whether the disk had no room for the mark.
  bool failedForSpace() const { return m_failedForSpace; }
  // At a clean shut-down: no id past `last` was handed out, so the mark
  // comes down to it and the next start goes on right after it (a crash
  // leaves the mark ahead, and ids skip the rest of the block). The lower
  // mark overwrites the text in place (leading zeros keep its length) and
  // is not synced: a shut-down waits for no disk, and a machine crash that
  // loses it leaves the higher mark, which is as safe.
  //
  // The file is opened here; the write itself runs on a thread of its own
  // and the shut-down does not wait for it (a write into a file system
  // still writing back a large download waited 100-300 ms). Every later
  // open or cover in this process waits for it first, so nothing here
  // reads or raises the mark beside it. The write goes to the file opened
  // here even if the file is replaced meanwhile, and a process that ends
  // first leaves the higher mark. mark() keeps the higher mark.
  void settle(uint64_t last);
  // Waits for the lowered marks still being written in this process.
  static void waitForSettles();
  const std::string& path() const { return m_path; }

  // Test seam: replaces the durable write of a mark (true on success).
  static bool (*s_write)(const std::string& path, uint64_t mark);
  // Test seam: called on the settle's thread before its write.
  static void (*s_beforeSettleWrite)();

 private:
  std::string m_path;
  uint64_t m_mark = 0;
  bool m_failedForSpace = false;
};
