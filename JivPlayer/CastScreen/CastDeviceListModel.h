// The rows of the cast device list, built from the DLNA framework's device
// searches, without a widget.
//
// The list runs a silent pre-search when a video opens, a search when its
// panel opens with no devices, and a search again on the refresh button.
// Its rows, in order: the searching row, the recommended section with the
// maker's TV application, the other section with the other renderers, and
// at the end of a search a remembered TV application, a TV-application
// placeholder or the solution rows of a failed or empty search.
//
// Threads. The search callbacks may arrive on any thread. Every rebuild of
// the rows (a device batch, a failure, the end of a search, a reset) runs
// on one serial queue of the list, in the order the events arrived, so no
// rebuild can drop the rows another one wrote. The rows are read as a whole
// (`rows()`) from any thread; reloads and the searching look are posted to
// the main queue.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "CastScreen/CastDlna.h"
#include "CastScreen/CastRowItem.h"
#include "platform/DispatchQueue.h"

namespace cast_rows {
// The reuse identifiers (and nib names) of the row kinds.
inline constexpr const char* kSearching = "CastProgressViewItem";
inline constexpr const char* kSection = "CastServiceSectionItem";
inline constexpr const char* kQJTV = "CastQJTVServiceItem";
inline constexpr const char* kOther = "CastOtherServiceCell";
inline constexpr const char* kNetworkError = "CastNetworkErrorCell";

bool is(const CastRowItemPtr& row, const char* kind);
CastRowItemPtr searching();
CastRowItemPtr recommendedSection();
CastRowItemPtr otherSection(double rowHeight);
CastRowItemPtr solutionsSection();
CastRowItemPtr networkError();
CastRowItemPtr qjtvDevice(const QJUpnpDevicePtr& device);
CastRowItemPtr rememberedQJTV(const QString& name);
CastRowItemPtr qjtvPlaceholder();
CastRowItemPtr otherDevice(const QJUpnpDevicePtr& device);
}  // namespace cast_rows

class CastDeviceListModel : public ZaRovuSearchDelegate,
                            public std::enable_shared_from_this<CastDeviceListModel> {
 public:
  CastDeviceListModel(CastDlna& dlna, std::shared_ptr<CastEvents> events);
  ~CastDeviceListModel() override;

  // Makes the list the framework's search handler.
  void attach();

  // ---- Told on the main queue.
  std::function<void()> onReload;
  // True while a search runs (progress indicator shown, refresh hidden).
  std::function<void(bool searching)> onSearching;
  // The click action of a device row (the cast start), with the row and
  // whether it is a TV application.
  std::function<void(const CastRowItemPtr& row, bool isQJTV)> deviceRowClicked;

  // ---- Searches.
  void preCastSearchWithFinish(std::function<void()> finish);
  bool isPreSearch() const { return isPreSearch_.load(); }
  void setIsPreSearch(bool pre) { isPreSearch_.store(pre); }
  void researchDevices();
  void refreshCastDeviceList();
  void resetDeviceList();

  // ---- ZaRovuSearchDelegate.
  void searchDevicesHandleWithSevices(const std::vector<QJUpnpDevicePtr>& devices) override;
  void searchFinishHandle() override;
  void searchDevicesFailedWithError(const ZaROVUError& error) override;

  // ---- Rows.
  std::vector<CastRowItemPtr> rows() const;
  bool hasDeviceRows() const;
  CastRowItemPtr lastSelectedViewModel() const;
  void setLastSelectedViewModel(CastRowItemPtr row);

  // Tests: waits until every rebuild queued so far has run.
  void waitForRebuilds();

 private:
  using Rows = std::vector<CastRowItemPtr>;
  void setRows(Rows rows);
  void reloadListOnMain();
  void searchingOnMain(bool searching);
  void resetNow();
  void applyDeviceBatch(const std::vector<QJUpnpDevicePtr>& devices);
  void searchEnded(bool withError);
  void finishDeviceList();
  bool searchMatchesPreSearch() const;

  CastDlna& dlna_;
  std::shared_ptr<CastEvents> events_;

  mutable std::mutex rowsMutex_;
  Rows viewModels_;
  CastRowItemPtr lastSelected_;

  // The rebuild queue's own state.
  Rows qjtvViewModels_;
  Rows otherViewModels_;
  std::vector<QJUpnpDevicePtr> seviceList_;
  std::vector<QJUpnpDevicePtr> preSeviceList_;
  std::atomic<bool> hasDevices_{false};
  bool searched_ = false;
  std::atomic<bool> isPreSearch_{true};
  std::function<void()> preCastSearchFinish_;

  jv::SerialQueue queue_{QStringLiteral("com.jivplayer.castlist")};
};
