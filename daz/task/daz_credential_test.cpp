#include "task/daz_credential.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "task/daz_test_util.h"
#include "utility/base64.h"

namespace {

// The nonce a protected value was sealed with (the first 12 bytes of its
// Base64 after the marker).
std::string NonceOf(const std::string& stored) {
  const std::string marker = dazCredentialKey::kMarker;
  if (stored.compare(0, marker.size(), marker) != 0) return "";
  return Base64Decode(stored.substr(marker.size())).substr(0, 12);
}

class DazCredentialKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_key.loadOrCreate(m_dir.file("key"))); }
  DazTempDir m_dir;
  dazCredentialKey m_key;
};

// Every value is sealed with a nonce of its own, across many more values
// than one draw of random bytes holds, and each reads back.
TEST_F(DazCredentialKeyTest, EveryValueHasANonceOfItsOwnAndReadsBack) {
  std::set<std::string> nonces;
  for (int i = 0; i < 1000; ++i) {
    const std::string plain = i % 2 ? "same secret" : "secret " + std::to_string(i);
    const std::string stored = m_key.protect(plain);
    ASSERT_EQ(12u, NonceOf(stored).size()) << stored;
    nonces.insert(NonceOf(stored));
    EXPECT_EQ(plain, m_key.unprotect(stored));
  }
  EXPECT_EQ(1000u, nonces.size());
}

// A forked child shares the key: its next value must not be sealed with
// the nonce its parent uses next.
TEST_F(DazCredentialKeyTest, AForkedChildNeverSealsWithItsParentsNextNonce) {
  ASSERT_FALSE(m_key.protect("before the fork").empty());
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string nonce = NonceOf(m_key.protect("x"));
    _exit(write(fds[1], nonce.data(), nonce.size()) == (ssize_t)nonce.size() ? 0 : 1);
  }
  close(fds[1]);
  std::string theirs(12, '\0');
  const ssize_t got = read(fds[0], theirs.data(), theirs.size());
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(12, got);
  EXPECT_NE(theirs, NonceOf(m_key.protect("x")));
}

}  // namespace
