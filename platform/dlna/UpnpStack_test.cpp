#include "platform/dlna/UpnpStack.h"

#include <gtest/gtest.h>

#include <QDir>

#include "platform/dlna/UsableInterface.h"

namespace dlna {
namespace {

const int kOwner = 0;

int threadCount() {
  return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// An interface libupnp cannot use is refused before libupnp starts its
// thread pools: searches that fail again and again leave no thread behind
// (each failed start of libupnp left six).
TEST(UpnpStack, AnUnusableInterfaceStartsNoThreadsHoweverOftenAsked) {
  const struct {
    const char* name;
    const char* why;
  } cases[] = {{"jvnone0", "no such interface"}, {"lo", "the loopback device"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(hasUsableInterface(QString::fromLatin1(c.name)));
    const int before = threadCount();
    for (int i = 0; i < 20; ++i) {
      const QString error = UpnpStack::shared().init(
          QString::fromLatin1(c.name), [](const DiscoveryEvent&) {}, &kOwner);
      EXPECT_TRUE(error.contains(QLatin1String(c.name))) << error.toStdString();
    }
    EXPECT_FALSE(UpnpStack::shared().initialised());
    EXPECT_EQ(threadCount(), before);
    UpnpStack::shared().detach(&kOwner);
  }
}

}  // namespace
}  // namespace dlna
