// One playlist, key or map file of an HLS task: where it is stored, where it
// comes from, and its two local files.
//
// The cut file (directory + name) holds the text rewritten for local play;
// the backup file (cut file + ".bak") holds the text as received, so that a
// continued task reads it back instead of fetching it again. Both files are
// replaced atomically, so a local player never sees half a playlist.
//
// The handler does not fetch by itself: when it has no backup text to
// deliver, its task fetches the URL (the pieces reach the task through its
// data output) and tells the handler the outcome with OnFetchComplete or
// OnFetchFailed. The events are called on the task's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include "utility/qj_errno.h"

class HLSFileHandler;

class HLSFileHandlerEvents {
 public:
  virtual ~HLSFileHandlerEvents() = default;
  // A piece of the file's text that did not come through the task's data
  // output (the backup file), delivered as one piece at offset 0.
  virtual void NotifyAllDataRead(HLSFileHandler* handler, const char* data, uint64_t offset,
                                 uint64_t length) = 0;
  // The whole file has arrived.
  virtual void NotifyAllDataRecved(HLSFileHandler* handler, uint64_t first, uint64_t length) = 0;
  // Just before NotifyAllDataRecved of a file fetched from the network.
  virtual void NotifySuccessUrl(HLSFileHandler* handler, const std::string& url,
                                const std::string& alternative) = 0;
  // A form whose file opens later (HLSFileHandlerForm::makeStore): the file
  // is open and the handler's text may be fetched now.
  virtual void NotifyFileOpened(HLSFileHandler* handler) { (void)handler; }
  // ... or it could not be opened (170015), or a write of it failed (170016).
  virtual void NotifyFileOpenFailed(int32_t code) { (void)code; }
  virtual void NotifyFileWriteFailed(int32_t code) { (void)code; }
};

// Codes a handler's owner is told when its file opens or writes later.
constexpr int32_t kHlsFileOpenFailed = QJ_ERR_HLS_FILE_OPEN_FAILED;
constexpr int32_t kHlsFileWriteFailed = QJ_ERR_HLS_FILE_WRITE_FAILED;

// How a host build opens and writes a handler's file on the thread's file
// worker. Open is called once the folder is made and Write with the text of
// WriteCutFile; both answer 0 when the operation was started (else the
// code that stopped it) and report its outcome to the handler later
// (HLSFileHandler::OnFileOpened, OnFileWrited), never inside the call.
class HLSFileStore {
 public:
  virtual ~HLSFileStore() = default;
  virtual int32_t Open() = 0;
  virtual int32_t Write(const std::string& text) = 0;
  virtual bool IsOpened() const = 0;
};

extern const char* const BAK_SUFFIX;  // ".bak"

// An HLS task's folder holds its key files and what it fetched for one
// user: the folders it makes are its user's alone, and so are its files,
// whatever the umask.
constexpr unsigned kHlsFolderMode = 0700;
constexpr unsigned kHlsFileMode = 0600;

// How a host build keeps a handler's file. The older form keeps one file
// per playlist or key and no backup copy (a continued task fetches its
// playlists again) and removes what lies at the file's path when the
// handler opens. Both make missing folders with `dirMode`.
struct HLSFileHandlerForm {
  bool keepsBackup = true;
  bool removesAtOpen = false;
  unsigned dirMode = kHlsFolderMode;
  // Set: the file is opened and written through the store this makes, and
  // the owner fetches the handler's text once the open has succeeded.
  std::unique_ptr<HLSFileStore> (*makeStore)(HLSFileHandler* handler) = nullptr;
};

class HLSFileHandler {
 public:
  // `dir` ends with "/"; `useBak` lets the handler deliver an existing
  // backup file's text instead of fetching the URL.
  HLSFileHandler(HLSFileHandlerEvents* events, const std::string& url, const std::string& dir,
                 const std::string& name, bool useBak);
  ~HLSFileHandler();

  // Creates the directory (and, in a form that says so, removes the file
  // at the path); 0, or the errno that stopped it. In a form with a store
  // it then starts the store's open (0 when its file is open already).
  int32_t Open();
  // True when the form opens the file later: the owner waits for
  // NotifyFileOpened before it fetches.
  bool OpensLater() const { return Form().makeStore != nullptr; }
  // True when the store's file is open (without a store: once Open
  // succeeded).
  bool IsOpened() const;
  // The store's outcomes: a failure is logged with the system's error text
  // and tells the owner 170015 or 170016.
  void OnFileOpened(int error, const std::string& systemError);
  void OnFileWrited(int error, const std::string& systemError);

  // Set once, when a host library is loaded.
  static void SetForm(const HLSFileHandlerForm& form);
  static const HLSFileHandlerForm& Form();

  // Delivers the backup text (NotifyAllDataRead, NotifyAllDataRecved) and
  // returns true when the backup may be used and exists; false when the
  // task must fetch the URL.
  bool StartFetch();
  // The fetch of GetUrl() delivered `length` bytes: NotifySuccessUrl, then
  // NotifyAllDataRecved(this, 0, length). `finalUrl` is the URL after a
  // redirect, empty when none.
  void OnFetchComplete(uint64_t length, const std::string& finalUrl);
  // The fetch's retries are used up. True when the handler swapped its URL
  // with a differing alternative (once) and the task should fetch again.
  bool OnFetchFailed();

  const std::string& GetUrl() const { return m_url; }
  const std::string& GetFinalUrl() const { return m_finalUrl; }
  const std::string& GetAlternativeUrl() const { return m_alternative; }
  void SetAlternativeUrl(const std::string& url) { m_alternative = url; }
  bool IsSelectedVariant() const { return m_selectedVariant; }
  void SetSelectedVariant(bool selected) { m_selectedVariant = selected; }
  bool IsFromBak() const { return m_fromBak; }
  std::string GetCutPath() const { return m_dir + m_name; }
  std::string GetBakPath() const { return m_dir + m_name + BAK_SUFFIX; }

  // Average speed of the data pipe that fetches the file; 0 without one.
  uint32_t GetAvgSpeed() const { return m_avgSpeed; }
  void SetAvgSpeed(uint32_t speed) { m_avgSpeed = speed; }

  // Replace the cut file (the rewritten text) and the backup file (the
  // received text; nothing is written when the text came from it). 0 or
  // the JsonHelper write code.
  int32_t WriteCutFile(const std::string& text);
  int32_t WriteBakFile(const std::string& text);

 private:
  HLSFileHandlerEvents* m_events;
  std::string m_url;
  std::string m_alternative;
  std::string m_finalUrl;
  std::string m_dir;
  std::string m_name;
  bool m_useBak;
  bool m_fromBak = false;
  bool m_swapped = false;
  bool m_selectedVariant = false;
  uint32_t m_avgSpeed = 0;
  bool m_opened = false;
  std::unique_ptr<HLSFileStore> m_store;
};
