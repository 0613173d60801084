#include "Corvekit/framework/resource_forms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "utility/uri.h"
#include "resource/p2p_resource.h"
#include "resource_builder/resource_builder.h"

namespace corvekit {
namespace {

TEST(FrameworkResourceFormsTest, RangeSupportByState) {
  struct Case {
    int state;
    bool supported;
  };
  for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, true}, Case{3, true}, Case{4, false},
                        Case{5, false}, Case{-1, false}}) {
    for (bool def : {false, true}) {
      EXPECT_EQ(FrameworkRangeSupport(static_cast<RangeSupportStatus>(c.state), def), c.supported)
          << c.state << " " << def;
    }
  }
  // Installed, an unknown resource counts as supporting ranges even where
  // the caller assumes it does not.
  Uri uri;
  ASSERT_TRUE(Uri::ParseUrl("http://127.0.0.1/a.bin", uri));
  HttpResource resource(nullptr, nullptr, nullptr, uri, nullptr);
  EXPECT_FALSE(resource.IsSupportRange(false));
  InstallFrameworkResourceForms();
  EXPECT_TRUE(resource.IsSupportRange(false));
  HttpResource::SetRangeSupportForm(nullptr);
  EXPECT_FALSE(resource.IsSupportRange(false));
}

TEST(FrameworkResourceFormsTest, ClearEncodePathKeepsTheFirstCandidate) {
  Uri uri;
  // An encoded path gives several candidates (as sent, decoded, re-encoded).
  ASSERT_TRUE(Uri::ParseUrl("http://127.0.0.1/a%20b/c,d.bin", uri));
  HttpResource resource(nullptr, nullptr, nullptr, uri, nullptr);
  const std::vector<std::string> before = resource.encode_paths();
  ASSERT_GE(before.size(), 2u);
  resource.ClearEncodePath();
  EXPECT_EQ(resource.encode_paths(), std::vector<std::string>{before[0]});
  resource.ClearEncodePath();
  EXPECT_EQ(resource.encode_paths().size(), 1u);
  resource.ClearPathEncode();
  resource.ClearEncodePath();
  EXPECT_TRUE(resource.encode_paths().empty()) << "an empty list stays empty";
}

TEST(FrameworkResourceFormsTest, PeerResourceNeedsASixteenCharacterPeerId) {
  ResourceBuilder builder(nullptr, nullptr, nullptr, nullptr);
  const std::string gcid(20, 'g');
  for (const std::string& id : {std::string(15, 'p'), std::string(16, 'p')}) {
    P2PResourceInfo info;
    info.peerId = id;
    std::unique_ptr<P2pResource> res(
        builder.BuildP2pResource(&info, 128, gcid, 1000, nullptr, 0, nullptr));
    EXPECT_EQ(res != nullptr, id.size() == 16) << id.size();
  }
}

}  // namespace
}  // namespace corvekit
