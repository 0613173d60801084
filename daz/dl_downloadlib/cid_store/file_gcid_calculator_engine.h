// FileGcidCalculatorEngine: the engine's IFileGcidCalculator.
//
// A request opens the file read-only through the file-system worker (eng_fs)
// and reads it block by block (the block size a download of that size uses);
// each block is hashed on the hash thread (eng_check) and the GCID is the
// SHA-1 of the blocks' digests joined in order. The calling thread never waits
// for the disk or the hashing: every step answers by message, and so does the
// request, on the thread that made it.
//
// The last block is read one byte long: a file that holds more or fewer bytes
// than the caller expects fails with kFileGcidErrSize, as a file that cannot
// be opened or read fails with kFileGcidErrRead.
//
// A few hashes at most are outstanding per request, so a large file never
// sits in memory. Single-threaded: used on one engine thread, which needs a
// file-system table (qj_get_thread_file_system) and a running hash thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cid_store/file_gcid_calculator.h"
#include "data_checker/data_calculator.h"
#include "utility/qj_errno.h"

struct TAG_FILE_SYSTEM;

constexpr int32_t kFileGcidErrRead = QJ_ERR_FILE_GCID_READ;  // the file cannot be opened or read
constexpr int32_t kFileGcidErrSize =
    QJ_ERR_FILE_GCID_SIZE;  // the file does not hold the expected bytes
constexpr int32_t kFileGcidErrHash = QJ_ERR_FILE_GCID_HASH;  // the hash thread refused a block

class FileGcidCalculatorEngine : public IFileGcidCalculator, private DataCalculatorEvent {
 public:
  FileGcidCalculatorEngine();
  // Cancels every request: none of them is heard.
  ~FileGcidCalculatorEngine() override;
  FileGcidCalculatorEngine(const FileGcidCalculatorEngine&) = delete;
  FileGcidCalculatorEngine& operator=(const FileGcidCalculatorEngine&) = delete;

  // 0 with *request_id; 111041 without an event or a file-system table on
  // this thread; else the error of posting the open.
  int32_t CalcFileGcid(const std::string& path, uint64_t file_size, IFileGcidEvent* event,
                       uint64_t* request_id) override;
  void CancelFileGcid(uint64_t request_id) override;

  size_t ActiveCount() const { return m_requests.size(); }

 private:
  struct Request;
  struct Io;

  static void OnOpened(int32_t code, void* user, const void* result);
  static void OnRead(int32_t code, void* user, const void* result);
  void OnCalculatorCalcFinish(uint64_t msgId, int error, const char* data, uint32_t length,
                              const uint8_t* digest, uint32_t digestLength) override;

  // Starts the next reads while fewer than the allowed hashes are pending;
  // finishes when every digest is in.
  void Advance(Request* req);
  // Answers and forgets the request (closing its file).
  void Finish(Request* req, int32_t result, const std::string& gcid);
  // Forgets the request without an answer: its I/O is cancelled, its file
  // closed, its hashes dropped.
  void Drop(Request* req);

  TAG_FILE_SYSTEM* m_fs = nullptr;
  DataCalculator m_calculator;
  uint64_t m_lastId = 0;
  std::map<uint64_t, std::unique_ptr<Request>> m_requests;
  std::map<uint64_t, std::pair<uint64_t, uint64_t>> m_hashes;  // hash job -> request, block
};
