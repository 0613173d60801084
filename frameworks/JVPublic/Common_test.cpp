#include "JVPublic/Common.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <vector>

#include "JVLogger/LocalEventsRecord.h"
#include "platform/testing/TestHome.h"

namespace {

class KeptEvents : public LocalEventsRecord {
 public:
  explicit KeptEvents(std::vector<EventType>* sink)
      : LocalEventsRecord(QStringLiteral("/nonexistent/"), [] { return QDateTime(); }), sink_(sink) {}
  void track(const EventType& event, bool) override { sink_->push_back(event); }

 private:
  std::vector<EventType>* sink_;
};

TEST(CommonTest, ReportGoesToTheEventRecordAsAReportEntry) {
  jv::testing::TestHome home;
  std::vector<LocalEventsRecord::EventType> events;
  LocalEventsRecord::setShared(std::make_unique<KeptEvents>(&events));
  Common::report("[player]: delegate onOpenSucceeded");
  LocalEventsRecord::setShared(nullptr);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, LocalEventsRecord::EventType::Kind::report);
  EXPECT_EQ(events[0].payload, "[player]: delegate onOpenSucceeded");
}

TEST(CommonTest, StoragePathIsThePlayersFolderInApplicationSupport) {
  jv::testing::TestHome home;
  EXPECT_EQ(Common::shared().appStorePath(), home.dataHome() + "/JivPlayer");
  EXPECT_EQ(Common::shared().applicationSupportPath(), home.dataHome());
}

}  // namespace
