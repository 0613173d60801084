/*
 * Checks that a signature depends on both the key and the directory text, and that name resolution
 * refuses whatever leaves the signed directory. The second test works on a real temporary tree
 * with one file outside the directory and two symbolic links leading out of it.
 */
#include "vod_play/vod_path_sign.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "utility/fs_test_util.h"

namespace {

TEST(VodPathSign, SixteenHexDigitsPerKeyAndDirectory) {
  VodPathSign a, b;
  EXPECT_EQ(a.Sign("/d"), "");  // no key, no signature
  ASSERT_TRUE(a.NewKey());
  ASSERT_TRUE(b.NewKey());
  const std::string s = a.Sign("/home/u/Videos");
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a.Sign("/home/u/Videos"), s);
  EXPECT_NE(a.Sign("/home/u/Video"), s);
  EXPECT_NE(b.Sign("/home/u/Videos"), s);  // another process's key
  EXPECT_TRUE(a.Verify("/home/u/Videos", s));
  EXPECT_FALSE(b.Verify("/home/u/Videos", s));
  // All fifteen digits match, yet the length check refuses the prefix before anything is compared.
  EXPECT_FALSE(a.Verify("/home/u/Videos", s.substr(0, 15)));
  EXPECT_FALSE(a.Verify("/home/u/Videos", ""));
  // Without a key Sign returns empty text, which Verify treats as a refusal, so a signature that
  // passed a moment ago now fails.
  a.Forget();
  EXPECT_FALSE(a.Verify("/home/u/Videos", s));
}

TEST(VodPathSign, NamesStayInsideTheDirectory) {
  fs_test::TempDir tmp;
  ASSERT_TRUE(tmp.ok());
  const std::string dir = tmp.Sub("signed");
  const std::string outside = tmp.Sub("secret.mp4");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir + "/seg").c_str(), 0700), 0);
  std::ofstream(dir + "/film.mp4") << "x";
  std::ofstream(dir + "/seg/1.ts") << "x";
  std::ofstream(outside) << "x";
  ASSERT_EQ(::symlink(outside.c_str(), (dir + "/link.mp4").c_str()), 0);
  // This link leads to the parent of dir, so names below it must fail whether or not they exist
  // there.
  ASSERT_EQ(::symlink(tmp.path().c_str(), (dir + "/up").c_str()), 0);

  EXPECT_EQ(VodPathSign::ResolveInside(dir, "film.mp4"), dir + "/film.mp4");
  EXPECT_EQ(VodPathSign::ResolveInside(dir, "seg/1.ts"), dir + "/seg/1.ts");
  // Not on disk yet (a download that has not created it, a segment whose
  // folder comes with it): judged by the nearest folder that exists.
  EXPECT_EQ(VodPathSign::ResolveInside(dir, "later.mp4"), dir + "/later.mp4");
  EXPECT_EQ(VodPathSign::ResolveInside(dir, "nodir/x.mp4"), dir + "/nodir/x.mp4");
  // The NUL case needs its explicit length: eight characters, the NUL and the x make 10, where a
  // plain literal would stop at "film.mp4" and pass. For "up/nodir/x.mp4" the nearest existing
  // folder is "up", which resolves outside.
  const std::vector<std::string> bads = {"../secret.mp4",
                                         "seg/../../secret.mp4",
                                         "..",
                                         "/etc/passwd",
                                         "link.mp4",
                                         "up/secret.mp4",
                                         "up/later.mp4",
                                         std::string("film.mp4\0x", 10),
                                         "",
                                         "up/nodir/x.mp4"};
  for (const std::string& bad : bads) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(VodPathSign::ResolveInside(dir, bad), "");
  }
  // The directory itself has to resolve, even for a harmless name.
  EXPECT_EQ(VodPathSign::ResolveInside(tmp.Sub("missing"), "a.mp4"), "");
}

}  // namespace
