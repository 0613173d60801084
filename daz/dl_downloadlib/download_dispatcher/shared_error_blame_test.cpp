#include "download_dispatcher/shared_error_blame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Stand-ins: only their addresses are used.
IResource* Res(int i) {
  return reinterpret_cast<IResource*>(static_cast<uintptr_t>(0x1000 + 16 * i));
}

struct Round {
  std::vector<int> sources;
  int blamed;  // -1: nobody
};

TEST(SharedErrorBlameTest, TheSourceInEveryFailedBlockIsBlamed) {
  struct Case {
    const char* name;
    std::vector<Round> rounds;
  } cases[] = {
      {"one corrupter among three", {{{0, 1}, -1}, {{0, 2}, 0}}},
      {"shared with the same partner until another shows",
       {{{0, 1}, -1}, {{0, 1}, -1}, {{0, 2}, 0}}},
      {"a block without the suspects starts over", {{{0, 1}, -1}, {{2, 3}, -1}, {{2, 1}, 2}}},
      {"a single source is blamed at once", {{{3}, 3}}},
      {"a single source ends a suspicion", {{{0, 1}, -1}, {{2}, 2}, {{0, 3}, -1}, {{0, 4}, 0}}},
      {"no sources, no change", {{{0, 1}, -1}, {{}, -1}, {{1, 2}, 1}}},
      {"after a blame the suspicion starts afresh",
       {{{0, 1}, -1}, {{0, 2}, 0}, {{1, 2}, -1}, {{2, 3}, 2}}},
  };
  for (const Case& c : cases) {
    SharedErrorBlame blame;
    for (size_t i = 0; i < c.rounds.size(); ++i) {
      std::vector<IResource*> sources;
      for (int s : c.rounds[i].sources) sources.push_back(Res(s));
      IResource* got = blame.OnErrorBlock(sources);
      EXPECT_EQ(got, c.rounds[i].blamed < 0 ? nullptr : Res(c.rounds[i].blamed))
          << c.name << " round " << i;
    }
  }
}

TEST(SharedErrorBlameTest, AForgottenSourceIsNoSuspect) {
  SharedErrorBlame blame;
  EXPECT_EQ(blame.OnErrorBlock({Res(0), Res(1)}), nullptr);
  blame.Forget(Res(0));
  EXPECT_EQ(blame.suspects().size(), 1u);
  EXPECT_EQ(blame.OnErrorBlock({Res(1), Res(2)}), Res(1));
  blame.OnErrorBlock({Res(4), Res(5)});
  blame.Forget(Res(4));
  blame.Forget(Res(5));
  EXPECT_TRUE(blame.suspects().empty());
  EXPECT_EQ(blame.OnErrorBlock({Res(5), Res(6)}), nullptr) << "starts over";
}

}  // namespace
