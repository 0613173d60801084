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
#include <string>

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
};

extern const char* const BAK_SUFFIX;  // ".bak"

// How a host build keeps a handler's file. The older form keeps one file
// per playlist or key and no backup copy (a continued task fetches its
// playlists again), removes what lies at the file's path when the handler
// opens, and makes missing folders with mode 0777 (less the umask).
struct HLSFileHandlerForm {
  bool keepsBackup = true;
  bool removesAtOpen = false;
  unsigned dirMode = 0755;
};

class HLSFileHandler {
 public:
  // `dir` ends with "/"; `useBak` lets the handler deliver an existing
  // backup file's text instead of fetching the URL.
  HLSFileHandler(HLSFileHandlerEvents* events, const std::string& url, const std::string& dir,
                 const std::string& name, bool useBak);

  // Creates the directory (and, in a form that says so, removes the file
  // at the path); 0, or the errno that stopped it.
  int32_t Open();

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
};
