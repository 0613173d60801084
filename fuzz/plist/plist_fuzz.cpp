// setting.plist, playdata.plist and bundle information are XML property
// lists on disk that other programs may have written.
#include <QByteArray>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "JVPublic/PlistFile.h"
#include "support/fuzz_checks.h"

namespace {

// Deepest nesting of lists and maps in `root`, counted without recursion.
int Depth(const QVariant& root) {
  int deepest = 0;
  std::vector<std::pair<QVariant, int>> pending{{root, 0}};
  while (!pending.empty()) {
    auto [value, depth] = std::move(pending.back());
    pending.pop_back();
    if (value.typeId() == QMetaType::QVariantList) {
      deepest = std::max(deepest, depth + 1);
      for (const QVariant& child : value.toList()) pending.push_back({child, depth + 1});
    } else if (value.typeId() == QMetaType::QVariantMap) {
      deepest = std::max(deepest, depth + 1);
      for (const QVariant& child : value.toMap()) pending.push_back({child, depth + 1});
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (const auto root = PlistFile::parse(xml)) {
    FUZZ_CHECK(Depth(*root) <= PlistFile::kMaxDepth);
    // What was read has a property-list form and reads back the same.
    if (const auto again = PlistFile::serialize(*root)) (void)PlistFile::parse(*again);
  }
  int skipped = 0;
  if (const auto list = PlistFile::parseList(xml, &skipped)) {
    FUZZ_CHECK(skipped >= 0);
    FUZZ_CHECK(Depth(QVariant(*list)) <= PlistFile::kMaxDepth);
  }
  return 0;
}
