#include "util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace fs = std::filesystem;

namespace {

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corve_util_XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(root_); }
  static void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  fs::path root_;
};

TEST(IsSemanticVersion, Table) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"1.0.0", true},
      {"1.2.3-alpha.1+build.5", true},
      {"0.0.0", true},
      {"10.20.30-rc.1", true},
      {"1.0.0+meta-x", true},
      {"01.0.0", false},
      {"1.0", false},
      {"1.0.0-", false},
      {"", false},
      {"1.0.0-01", false},
      {"v1.0.0", false},
      {"1.0.0 ", false},
      {"1.0.0+" + std::string(250, 'a'), true},   // 256 characters
      {"1.0.0+" + std::string(251, 'a'), false},  // 257 characters, valid-looking
  };
  for (const auto& c : cases) EXPECT_EQ(jv::util::IsSemanticVersion(c.text), c.valid) << c.text;
}

TEST(HashedSHA256, MatchesKnownDigestAndCuts) {
  // sha256("abc")
  EXPECT_EQ(jv::util::HashedSHA256("abc", 64),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(jv::util::HashedSHA256("abc", 12), "ba7816bf8f01");
  EXPECT_EQ(jv::util::HashedSHA256("abc", 1000).size(), 64u);
}

TEST(PadWithBrackets, AddsTrailingBlank) {
  EXPECT_EQ(jv::util::PadWithBrackets("InitDAZ"), "[InitDAZ] ");
}

TEST(TryCatchLogDefault, GivesDefaultOnAnyThrow) {
  EXPECT_EQ(jv::util::TryCatchLogDefault<int>("x", -1, [] { return 4; }), 4);
  EXPECT_EQ(
      jv::util::TryCatchLogDefault<int>("x", -1, []() -> int { throw std::runtime_error("boom"); }),
      -1);
  EXPECT_EQ(jv::util::TryCatchLogDefault<int>("x", -1, []() -> int { throw 7; }), -1);
}

using WriteStringToFileTest = ScratchDir;

TEST_F(WriteStringToFileTest, WritesExactlyAndLeavesNoTemporary) {
  fs::path target = root_ / ".uid";
  ASSERT_TRUE(jv::util::WriteStringToFile(target, "0123456789abcdef"));
  EXPECT_EQ(jv::util::ReadStringFromFile(target).value(), "0123456789abcdef");
  EXPECT_EQ(fs::file_size(target), 16u);
  EXPECT_FALSE(fs::exists(root_ / ".uid.tmp"));
}

TEST_F(WriteStringToFileTest, PathUnderRegularFileFailsCleanly) {
  WriteFile(root_ / "plain", "keep");
  fs::path target = root_ / "plain" / ".uid";
  EXPECT_FALSE(jv::util::WriteStringToFile(target, "x"));
  EXPECT_FALSE(fs::exists(root_ / "plain" / ".uid.tmp"));
  EXPECT_EQ(jv::util::ReadStringFromFile(root_ / "plain").value(), "keep");
}

TEST_F(WriteStringToFileTest, RenameOntoFolderFailsAndRemovesTemporary) {
  fs::create_directories(root_ / "busy" / "child");
  EXPECT_FALSE(jv::util::WriteStringToFile(root_ / "busy", "x"));
  EXPECT_FALSE(fs::exists(root_ / "busy.tmp"));
  EXPECT_TRUE(fs::is_directory(root_ / "busy" / "child"));
}

TEST_F(WriteStringToFileTest, ReadDropsNewlinesKeepsCarriageReturn) {
  WriteFile(root_ / "f", "ab\ncd\r\n\nef");
  EXPECT_EQ(jv::util::ReadStringFromFile(root_ / "f").value(), "abcd\ref");
  EXPECT_FALSE(jv::util::ReadStringFromFile(root_ / "missing").has_value());
}

using GetUUIDTest = ScratchDir;

TEST_F(GetUUIDTest, MachineIdBecomesDashedForm) {
  WriteFile(root_ / "machine-id", "0123456789ABCDEF0123456789abcdef\n");
  EXPECT_EQ(jv::util::GetUUID(root_ / "machine-id"), "01234567-89ab-cdef-0123-456789abcdef");
}

TEST_F(GetUUIDTest, WithoutMachineIdARandomVersion4) {
  WriteFile(root_ / "machine-id", "not-an-id");
  std::string a = jv::util::GetUUID(root_ / "machine-id");
  std::string b = jv::util::GetUUID(root_ / "absent");
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a[14], '4');
  EXPECT_EQ(a[8], '-');
  EXPECT_NE(a, b);
}

// A fake /sys/class/net: each interface a folder with its index, its ARP
// type and, as the kernel gives them, "wireless" or a "device" link.
class NetworkTypeTest : public ScratchDir {
 protected:
  void AddInterface(const std::string& name, int index, int type, bool wireless, bool device) {
    fs::path dir = root_ / "net" / name;
    WriteFile(dir / "ifindex", std::to_string(index) + "\n");
    WriteFile(dir / "type", std::to_string(type) + "\n");
    if (wireless) fs::create_directories(dir / "wireless");
    if (device) fs::create_directories(dir / "device");
  }
  uint32_t Detect(const std::vector<std::string>& active) {
    return jv::corve_node::DetectNetworkType(root_ / "net", active);
  }
};

TEST_F(NetworkTypeTest, ActiveKindDecides) {
  AddInterface("lo", 1, 772, false, false);
  AddInterface("eth0", 2, 1, false, true);
  AddInterface("wlan0", 3, 1, true, true);
  AddInterface("veth9", 4, 1, false, false);
  EXPECT_EQ(Detect({"lo", "wlan0", "wlan0"}), 5u);
  EXPECT_EQ(Detect({"lo", "eth0"}), 6u);
  // Both active: the later in index order decides.
  EXPECT_EQ(Detect({"eth0", "wlan0"}), 5u);
  EXPECT_EQ(Detect({"lo"}), 7u);
  EXPECT_EQ(Detect({"veth9"}), 7u);
  EXPECT_EQ(Detect({}), 7u);
  // wlan0 (index 3) before eth1 (index 10) whatever the folder order.
  AddInterface("eth1", 10, 1, false, true);
  EXPECT_EQ(Detect({"wlan0", "eth1"}), 6u);
}

TEST_F(NetworkTypeTest, NoInterfaceListGivesZero) { EXPECT_EQ(Detect({"eth0"}), 0u); }

// Folders and identity files below a private home.
class IdentityTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    fs::create_directories(root_ / "home");
    Set("HOME", (root_ / "home").string());
    Set("XDG_DATA_HOME", (root_ / "data").string());
    Set("XDG_STATE_HOME", (root_ / "state").string());
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    ScratchDir::TearDown();
  }
  void Set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  fs::path Data() { return root_ / "data" / "Zubrek"; }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(IdentityTest, FoldersFollowXdgThenHome) {
  EXPECT_EQ(jv::util::GetUserDataPath().value(), Data());
  EXPECT_EQ(jv::util::GetLogsPath().value(), root_ / "state" / "Zubrek");
  EXPECT_TRUE(fs::is_directory(Data()));
  EXPECT_EQ(jv::corve_node::GetDazConfigPath().value(), Data() / "daz");
  Set("XDG_DATA_HOME", std::nullopt);
  Set("XDG_STATE_HOME", "relative/state");
  EXPECT_EQ(jv::util::GetUserDataPath().value(), root_ / "home" / ".local/share/Zubrek");
  EXPECT_EQ(jv::util::GetLogsPath().value(), root_ / "home" / ".local/state/Zubrek");
  Set("HOME", std::nullopt);
  EXPECT_FALSE(jv::util::GetUserDataPath().has_value());
  EXPECT_FALSE(jv::corve_node::GetDazConfigPath().has_value());
}

TEST_F(IdentityTest, UidAndPeerIdAreDerivedStoredAndKept) {
  std::string uid = jv::util::GetUIDWithCache();
  ASSERT_EQ(uid.size(), 32u);
  EXPECT_EQ(jv::util::ReadStringFromFile(Data() / ".uid").value(), uid);
  std::string peer = jv::corve_node::GetPeerIdWithCache();
  EXPECT_EQ(peer, jv::util::HashedSHA256(uid, 12) + "015v");
  // Stored values of the right length are kept, a trailing newline dropped.
  WriteFile(Data() / ".uid", std::string(32, 'u') + "\n");
  WriteFile(Data() / ".peer_id", "any-16-characters");
  WriteFile(Data() / ".peer_id", "sixteen-chars-ok");
  EXPECT_EQ(jv::util::GetUIDWithCache(), std::string(32, 'u'));
  EXPECT_EQ(jv::corve_node::GetPeerIdWithCache(), "sixteen-chars-ok");
  // Wrong lengths are replaced.
  for (size_t n : {31u, 33u}) {
    WriteFile(Data() / ".uid", std::string(n, 'w'));
    std::string fresh = jv::util::GetUIDWithCache();
    EXPECT_EQ(fresh.size(), 32u);
    EXPECT_NE(fresh.substr(0, 31), std::string(31, 'w'));
  }
}

unsigned ModeOf(const fs::path& p) {
  struct stat info {};
  return ::lstat(p.c_str(), &info) == 0 ? (info.st_mode & 0777) : 01000;
}

// Folders 0700 and identity and log files 0600 whatever the umask; those an
// older build left wider are closed again at the next start.
TEST_F(IdentityTest, FoldersAndFilesAreTheUsersAlone) {
  const mode_t oldMask = ::umask(0);
  WriteFile(Data() / ".peer_id", "sixteen-chars-ok");
  ::chmod(Data().c_str(), 0755);
  ::chmod((Data() / ".peer_id").c_str(), 0644);
  const std::string uid = jv::util::GetUIDWithCache();
  EXPECT_EQ(jv::corve_node::GetPeerIdWithCache(), "sixteen-chars-ok");
  ASSERT_TRUE(jv::corve_node::GetDazConfigPath().has_value());
  jv::util::InitLogConfig("modes_test.log");
  SPDLOG_INFO("a line");
  spdlog::default_logger()->flush();
  ::umask(oldMask);
  // (XDG_DATA_HOME itself the test made open; it is not the add-on's.)
  for (const fs::path& folder :
       {Data(), Data() / "daz", root_ / "state", root_ / "state" / "Zubrek"})
    EXPECT_EQ(ModeOf(folder), 0700u) << folder;
  for (const fs::path& file :
       {Data() / ".uid", Data() / ".peer_id", root_ / "state" / "Zubrek" / "modes_test.log"})
    EXPECT_EQ(ModeOf(file), 0600u) << file;
  spdlog::set_default_logger(spdlog::stdout_color_mt("modes_console"));
  spdlog::drop("modes_test.log");
}

TEST_F(IdentityTest, LogRotatesAtTenMiBKeepingThreeFiles) {
  jv::util::InitLogConfig("rotate_test.log");
  fs::path logs = root_ / "state" / "Zubrek";
  const std::string line(1000, 'x');
  // 45 MiB through the file sink: four rotations.
  for (int i = 0; i < 45 * 1100; ++i) SPDLOG_INFO("{}", line);
  spdlog::default_logger()->flush();
  EXPECT_TRUE(fs::exists(logs / "rotate_test.log"));
  EXPECT_TRUE(fs::exists(logs / "rotate_test.1.log"));
  EXPECT_TRUE(fs::exists(logs / "rotate_test.3.log"));
  EXPECT_FALSE(fs::exists(logs / "rotate_test.4.log"));
  for (const auto& entry : fs::directory_iterator(logs)) {
    EXPECT_LE(entry.file_size(), 0xa00000u) << entry.path();
    EXPECT_EQ(ModeOf(entry.path()), 0600u) << entry.path();  // the files rotation made too
  }
  // The pattern carries the logging function's name.
  std::ifstream in(logs / "rotate_test.log");
  std::string first;
  std::getline(in, first);
  EXPECT_NE(first.find("] [info] [TestBody] x"), std::string::npos) << first;
  spdlog::set_default_logger(spdlog::stdout_color_mt("test_console"));
  spdlog::drop("rotate_test.log");
}

}  // namespace
