/*
 * Checks the pal_ string helpers against fixed expected results: copying, UTF-8 cutting,
 * searching, trimming, hashing, file names and replacing. Several buffer tests fill the target
 * with 'Z' first, so a byte the helper should leave alone shows up as a surviving 'Z'.
 * Table-driven tests loop over named cases and print the name or input when a case fails. The two
 * hashes are also computed by a Python script at test time and compared line by line, so that test
 * needs python3 on the host.
 */
#include "utility/pal_string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utility/mempool.h"
#include "utility/python_oracle_test_util.h"

namespace {

// The bytes of a fixed-size buffer as a string, to compare whole buffers
// (zero fill included).
std::string Bytes(const char* p, size_t n) { return std::string(p, n); }

// The count is the exact number of bytes written. With "ab" and 6 that is two letters and four
// zeros, and the last two bytes stay 'Z'.
TEST(PalCopyTest, StrncpyZeroFillsAfterShortSourceAndLeavesLongOneUnterminated) {
  char buf[8];
  std::memset(buf, 'Z', sizeof(buf));
  pal_strncpy(buf, "ab", 6);
  // The length is passed explicitly because the expected text holds zero bytes; built from the
  // bare literal the string would end after "ab".
  EXPECT_EQ(Bytes(buf, 8), std::string("ab\0\0\0\0ZZ", 8));

  std::memset(buf, 'Z', sizeof(buf));
  pal_strncpy(buf, "abcdef", 4);
  // A source longer than the count gets no terminator, so a caller that needs a C string must add
  // one itself.
  EXPECT_EQ(Bytes(buf, 8), "abcdZZZZ");
}

TEST(PalCopyTest, StrcatAppendsAtMostNBytesAndTerminates) {
  char buf[16] = "ab";
  // The count limits the bytes taken from the source, not the size of the target. Two letters plus
  // three plus the terminator need six bytes of room.
  pal_strcat(buf, "cdefg", 3);
  EXPECT_STREQ(buf, "abcde");
}

// The block holds n + 1 readable bytes even when the source is shorter: "ab" with 5 gives two
// letters and four zeros. Each block is handed back through pal_free.
TEST(PalCopyTest, StrndupCutsAtNAndZeroFillsAfterEarlyTerminator) {
  char* longer = pal_strndup("abcdef", 3);
  ASSERT_NE(longer, nullptr);
  EXPECT_EQ(Bytes(longer, 4), std::string("abc\0", 4));
  pal_free(longer);

  char* shorter = pal_strndup("ab", 5);
  ASSERT_NE(shorter, nullptr);
  EXPECT_EQ(Bytes(shorter, 6), std::string("ab\0\0\0\0", 6));
  pal_free(shorter);
}

// The result is the number of bytes copied, and no terminator follows them. After the second call
// the 'c' at index 2 is still the one left by the first.
TEST(PalCopyTest, CopyTakesTheSmallerOfLengthAndCapacity) {
  char buf[4];
  std::memset(buf, 'Z', sizeof(buf));
  EXPECT_EQ(pal_copy(buf, 3, "abcdef", 6), 3);
  EXPECT_EQ(Bytes(buf, 4), "abcZ");
  EXPECT_EQ(pal_copy(buf, 4, "xy", 2), 2);
  EXPECT_EQ(Bytes(buf, 4), "xycZ");
  // A null target, an empty source and a negative capacity each report 0 bytes copied.
  EXPECT_EQ(pal_copy(nullptr, 4, "xy", 2), 0);
  EXPECT_EQ(pal_copy(buf, 4, "xy", 0), 0);
  EXPECT_EQ(pal_copy(buf, -1, "xy", 2), 0);
}

// The pointer and the length are an in/out pair that later calls build on, so the steps depend on
// their order.
TEST(PalCopyTest, CopyAndAssignGrowsShrinksAndEmptiesAHeapBlock) {
  char* block = nullptr;
  uint32_t length = 0;

  EXPECT_EQ(pal_copy_and_assign(&block, &length, "", 0), nullptr);  // empty stays empty
  EXPECT_EQ(length, 0u);

  char* grown = pal_copy_and_assign(&block, &length, "hello", 5);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown, block);
  EXPECT_EQ(length, 5u);
  // The text is read by its length, so the check does not rely on a terminator behind it.
  EXPECT_EQ(std::string(block, length), "hello");

  pal_copy_and_assign(&block, &length, "hi", 2);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(std::string(block, length), "hi");

  // The length argument decides, not the text: "x" with length 0 empties the pair. The block
  // pointer is null afterwards, so the test has nothing left to release.
  EXPECT_EQ(pal_copy_and_assign(&block, &length, "x", 0), nullptr);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(length, 0u);
}

struct Utf8CpyCase {
  const char* name;
  std::string source;
  // Counted in bytes, with the terminator included.
  int32_t capacity;
  std::string want;  // the whole capacity, zero fill included
};

// A character is copied only if all its bytes and the terminator still fit. In "a" plus a
// three-byte character, capacity 4 has exactly three bytes left after the 'a', which leaves none
// for the terminator, so only the 'a' is kept; capacity 5 takes both.
TEST(PalUtf8Test, Utf8CpyKeepsWholeCharactersAndATerminator) {
  const std::string zhong = "\xE4\xB8\xAD";      // three bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
  const std::vector<Utf8CpyCase> cases = {
      {"ascii fits", "abc", 6, std::string("abc\0\0\0", 6)},
      {"ascii cut to leave the terminator", "abcdef", 4, std::string("abc\0", 4)},
      {"three-byte character with three bytes left stops", "a" + zhong, 4,
       std::string("a\0\0\0", 4)},
      {"three-byte character with four bytes left fits", "a" + zhong, 5,
       "a" + zhong + std::string(1, '\0')},
      {"four-byte character", smile + "b", 6, smile + "b" + std::string(1, '\0')},
      {"two-byte lead for other high bytes", "\xC3\xA9z", 3, std::string("\xC3\xA9\0", 3)},
      {"sequence cut by the end of the source is dropped", "ab\xE4\xB8", 8,
       std::string("ab\0\0\0\0\0\0", 8)},
      {"capacity one gives the empty string", "abc", 1, std::string(1, '\0')},
  };
  for (const Utf8CpyCase& c : cases) {
    // One byte more than the capacity is allocated as a guard, and it must still be 'Z' after the
    // call.
    std::vector<char> buf(static_cast<size_t>(c.capacity) + 1, 'Z');
    // Truncation is not reported as an error: the cut cases return 0 as well.
    EXPECT_EQ(pal_utf8cpy(buf.data(), c.source.c_str(), c.capacity), 0) << c.name;
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(c.capacity)), c.want) << c.name;
    EXPECT_EQ(buf[static_cast<size_t>(c.capacity)], 'Z') << c.name << ": wrote past capacity";
  }
}

// The value n is the largest tail wanted, in bytes, and the start moves forward when it falls
// inside a character. For the six-byte text, n = 4 points at offset 2, the second byte of the
// e-acute, so the tail begins at offset 3 and is "llo". With n = 5 it starts on the lead byte at
// offset 1 and keeps the character.
TEST(PalUtf8Test, Utf8RightStartsTheTailOnACharacterBoundary) {
  const std::string text = "h\xC3\xA9llo";  // h, e-acute (2 bytes), l, l, o: 6 bytes
  struct Case {
    const char* name;
    int32_t n;
    std::string want;
  } cases[] = {
      {"n covers the text", 6, text},
      {"n beyond the text", 50, text},
      {"cut right after a character", 5, "\xC3\xA9llo"},
      {"cut inside a character skips it", 4, "llo"},
      {"n zero gives the end", 0, ""},
  };
  for (const Case& c : cases) {
    const char* tail = pal_utf8right(text.data(), static_cast<int32_t>(text.size()), c.n);
    EXPECT_EQ(std::string(tail, text.data() + text.size()), c.want) << c.name;
  }
  // A trailing lead byte whose sequence runs past the end never yields a
  // pointer beyond the end.
  const std::string cut = "ab\xE4";
  // Offset 3 is the end itself; with n = 1 the start is the lead byte at offset 2, which is
  // returned as it stands although its continuation bytes are absent.
  EXPECT_EQ(pal_utf8right(cut.data(), 3, 0), cut.data() + 3);
  EXPECT_EQ(pal_utf8right(cut.data(), 3, 1), cut.data() + 2);
}

// The maximum is in bytes and the result is rounded down to whole characters. A maximum of 2
// covers 'a' and one byte of the three-byte character, so 1 comes back; a maximum of 4 ends
// exactly behind it.
TEST(PalUtf8Test, SubUtf8StrLenEndsOnACharacterBoundary) {
  // The literal is split in two because a hex escape takes in every hex digit that follows, and a
  // 'b' right after \xAD would become part of the escape.
  const char* text =
      "a\xE4\xB8\xAD"
      "b";  // a, zhong (3 bytes), b
  struct Case {
    const char* name;
    const char* text;
    int32_t maximum;
    int32_t want;
  } cases[] = {
      {"maximum inside a three-byte character", text, 2, 1},
      {"maximum at the character's end", text, 4, 4},
      {"maximum beyond the text", text, 100, 5},
      {"null text", nullptr, 10, 0},
      {"stray continuation bytes count alone", "\x80\x80", 1, 1},
      {"lead byte claiming more than remains", "ab\xF0", 10, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pal_get_sub_utf8_str_len(c.text, c.maximum), c.want) << c.name;
}

TEST(PalUtf8Test, SafeFetch16ReadsUnalignedAndToleratesNull) {
  // The read starts one byte into the array, so the address need not be aligned for a 16-bit load.
  // The byte 0x34 comes first in memory and forms the low half.
  const unsigned char bytes[] = {0xFF, 0x34, 0x12};
  EXPECT_EQ(pal_safe_fetch16(bytes + 1), 0x1234);  // the engine runs on little-endian hosts
  EXPECT_EQ(pal_safe_fetch16(nullptr), 0);
}

// The cases sit on the edges of the folded ranges. In the upper half 0xC1 to 0xE1 and 0xDA to 0xFA
// are a shift by 0x20, while the neighbours 0xC0 and 0xDB map to themselves.
TEST(PalSearchTest, FoldingTableFoldsAsciiAndTheLatinUpperHalfOnly) {
  struct Case {
    unsigned char from, to;
  } cases[] = {{'A', 'a'},   {'Z', 'z'},   {'@', '@'},   {'[', '['},   {'a', 'a'},
               {0xC0, 0xC0}, {0xC1, 0xE1}, {0xDA, 0xFA}, {0xDB, 0xDB}, {0xE1, 0xE1}};
  // The cast prints the byte as a number; as an unsigned char it would be streamed as a raw
  // character.
  for (const Case& c : cases) EXPECT_EQ(g_char_map[c.from], c.to) << "byte " << int(c.from);
}

// The searches return pointers into the searched text, so each expectation is the text plus an
// offset. The pattern and the text are both folded, which lets an upper-case pattern match
// lower-case text.
TEST(PalSearchTest, CaseInsensitiveSearchesFoldThroughTheTable) {
  const char* text = "xabcx";
  EXPECT_EQ(pal_stristr(text, "ABC", 0), text + 1);
  EXPECT_EQ(pal_stristr(text, "abcd", 0), nullptr);
  EXPECT_EQ(pal_stristr(text, "X", 1), text + 4);  // starts at `from`
  EXPECT_EQ(pal_stristr(text, "", 2), text + 2);   // empty pattern: the position itself
  EXPECT_EQ(pal_stristr(text, "", 5), nullptr);    // nothing left to search
  const char latin[] = "n\xE1m";
  // The byte 0xC1 in the pattern folds to 0xE1 and so matches the second byte of the text.
  EXPECT_EQ(pal_stristr(latin, "\xC1", 0), latin + 1);

  EXPECT_EQ(pal_strichr(text, 'C', 0), text + 3);
  EXPECT_EQ(pal_strichr(text, 'X', 1), text + 4);
  EXPECT_EQ(pal_strichr(text, 'q', 0), nullptr);
  // Searching for 0 finds the terminator at offset 5, whereas the empty pattern above gives null
  // when started at that same offset.
  EXPECT_EQ(pal_strichr(text, 0, 0), text + 5);  // the terminator
  EXPECT_EQ(pal_strichr(latin, 0xC1, 0), latin + 1);

  const char* twice = "abcABC";
  // The last match wins, and 'A' at index 3 counts as an 'a'.
  EXPECT_EQ(pal_strirchr(twice, 'a'), twice + 3);
  EXPECT_EQ(pal_strirchr(twice, 'q'), nullptr);
  EXPECT_EQ(pal_strirchr(twice, 0), twice + 6);
}

TEST(PalSearchTest, PlainSearchesStartAtTheOffset) {
  char text[] = "a.b.c";
  // The dots are at 1 and 3. Starting at 2 skips the first, and the result still counts from the
  // start of the text, not from the offset.
  EXPECT_EQ(pal_strchr(text, '.', 2), text + 3);
  EXPECT_EQ(pal_strstr(text, "b", 3), nullptr);
  EXPECT_EQ(pal_strrchr(text, '.'), text + 3);
  EXPECT_EQ(pal_strlen(nullptr), 0);
  EXPECT_EQ(pal_stricmp("HeLLo", "hello"), 0);
  // Only the first two characters are compared, so the differing tails do not matter.
  EXPECT_EQ(pal_strnicmp("HeLLo", "hexxx", 2), 0);
}

TEST(PalSearchTest, MemcmpComparesSignedBytes) {
  const unsigned char high[] = {0x80};
  const unsigned char low[] = {0x01};
  // The result is the difference of the first unequal bytes, -128 - 1 = -129. The standard memcmp
  // compares unsigned bytes and would give the opposite sign here.
  EXPECT_EQ(pal_memcmp(high, low, 1), -129);  // 0x80 is -128 as a signed byte
  EXPECT_EQ(pal_memcmp("abc", "abd", 2), 0);
  // The result has the reverse sense of a memcmp: 1 means equal and 0 means different. A length of
  // zero counts as equal.
  EXPECT_EQ(pal_data_cmp("abc", "abd", 2), 1);
  EXPECT_EQ(pal_data_cmp("abc", "abd", 3), 0);
  EXPECT_EQ(pal_data_cmp("abc", "xyz", 0), 1);
}

TEST(PalTrimTest, TrimsRemoveTabsLineEndsAndSpaces) {
  struct Case {
    const char* name;
    const char* text;
    const char* prefix_trimmed;
    const char* postfix_trimmed;
  } cases[] = {
      {"all blank", " \t\r\n", "", ""},
      {"both ends", "\t\n x y \r\n", "x y \r\n", "\t\n x y"},
      {"nothing to trim", "xy", "xy", "xy"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    // Both functions edit in place, so each gets its own copy. The std::string does not learn of
    // its new length, which is why the checks compare up to the terminator through c_str().
    std::string a = c.text, b = c.text;
    pal_trim_prefix_lws(a.data());
    pal_trim_postfix_lws(b.data());
    EXPECT_STREQ(a.c_str(), c.prefix_trimmed) << c.name;
    EXPECT_STREQ(b.c_str(), c.postfix_trimmed) << c.name;
  }
  EXPECT_EQ(pal_trim_prefix_lws(nullptr), 0);
}

// Bytes from 0x80 up stay as they are, unlike in g_char_map, where 0xC1 folds to 0xE1.
TEST(PalTrimTest, CaseMappingIsAsciiOnly) {
  char text[] = "AbC\xC1z";
  pal_strtolower(text);
  EXPECT_STREQ(text, "abc\xC1z");
  EXPECT_EQ(pal_toupper('q'), 'Q');
  EXPECT_EQ(pal_toupper(0xE1), 0xE1);
  EXPECT_EQ(pal_tolower('Q'), 'q');
}

TEST(PalHashTest, BkdrKnownValues) {
  EXPECT_EQ(pal_bkdr_hash(""), 0u);
  EXPECT_EQ(pal_bkdr_hash("a"), 97u);
  // The second argument is the starting value of the hash, and null or empty text returns it
  // unchanged.
  EXPECT_EQ(pal_elf_hashvalue(nullptr, 5), 0u);
  EXPECT_EQ(pal_elf_hashvalue("", 5), 5u);
}

TEST(PalHashTest, HashesMatchAPythonComputation) {
  // Texts with high bytes show that bytes are taken as signed values.
  const std::vector<std::string> texts = {"a",
                                          "http://example.com/file.bin",
                                          "\xE4\xB8\xAD\xE6\x96\x87",
                                          "\x80\xFF\x7F",
                                          std::string(300, 'z'),
                                          "ftp://user@host:21/a b"};
  // Python integers do not wrap, so the script masks with 0xFFFFFFFF to imitate 32-bit arithmetic,
  // and signed() turns a byte such as 0x80 into -128. For "a" the first hash is 97 and the second
  // is 77 * 16 + 97 = 1329, so the line printed is "97 1329".
  std::string script = R"(
texts = [%s]
def signed(b):
    return b - 256 if b >= 128 else b
for t in texts:
    h = 0
    for b in t:
        h = (h * 13131 + signed(b)) & 0xFFFFFFFF
    e = 77
    for b in t:
        e = ((e << 4) + signed(b)) & 0xFFFFFFFF
        g = e & 0xF0000000
        if g:
            e = (e ^ (g >> 24)) & (~g & 0xFFFFFFFF)
    print(h & 0x7FFFFFFF, e)
)";
  std::string list;
  // The comma after the last element is valid in a Python list, so no special case is needed.
  for (const std::string& t : texts) list += PythonBytesLiteral(t) + ",";
  script.replace(script.find("%s"), 2, list);
  std::optional<std::string> out = RunPythonOracle(script);
  ASSERT_TRUE(out.has_value()) << "python3 is needed for this test";
  std::vector<std::string> lines = SplitOracleLines(*out);
  ASSERT_EQ(lines.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    // The single space matches what Python's print puts between two values.
    std::string mine = std::to_string(pal_bkdr_hash(texts[i].c_str())) + " " +
                       std::to_string(pal_elf_hashvalue(texts[i].c_str(), 77));
    EXPECT_EQ(mine, lines[i]) << "text #" << i;
  }
}

// The suffix comes back in lower case, and one character that is not an ASCII letter or digit
// empties it as a whole: "a.b-c" gives "" rather than "b". A leading dot counts as a separator
// too.
TEST(PalFileNameTest, SuffixIsTheAlphanumericTextAfterTheLastDot) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"movie.Mp4", "mp4"}, {"a.tar.GZ", "gz"},    {"a.b-c", ""}, {"name.", ""},
      {"noext", ""},        {".hidden", "hidden"}, {"x.中", ""},  {"v.MKV2", "mkv2"},
  };
  for (const Case& c : cases) EXPECT_EQ(pal_get_suffix(c.name), c.want) << c.name;
}

TEST(PalFileNameTest, IllegalCharactersBecomeUnderscores) {
  std::string text = "a:b*c/d\\e\"f<g>h?i|j";
  // The copy must be taken before the first call, which changes the text in place.
  std::string old_text = text;
  pal_replace_illegal_char(text);
  EXPECT_EQ(text, "a_b_c/d\\e_f_g_h_i_j");  // path separators are kept
  pal_replace_illegal_char_old(old_text);
  EXPECT_EQ(old_text, "a_b_c_d_e_f_g_h_i_j");
}

// The text is scanned once and inserted text is not searched again, so replacing "a" by "aa" in
// "aaa" ends with six letters. A match is consumed whole: "aaaa" holds two matches of "aa", not
// three.
TEST(PalReplaceTest, ReplacesEveryOccurrenceLeftToRight) {
  struct Case {
    const char* name;
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* want;
  } cases[] = {
      {"replacement holds the pattern", "aaa", "a", "aa", "aaaaaa"},
      {"replace with nothing", "abab", "ab", "", ""},
      {"overlapping candidates", "aaaa", "aa", "b", "bb"},
      {"no match", "xyz", "q", "r", "xyz"},
      {"empty pattern changes nothing", "xyz", "", "r", "xyz"},
      {"longer and shorter", "%20a%20", "%20", " ", " a "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pal_replace(c.text, c.pattern, c.replacement), c.want) << c.name;
}

// The lengths are signed. A negative one must be caught before it reaches a size_t, where -1 would
// become a huge count.
TEST(PalMemTest, SignedLengthsBelowOneDoNothing) {
  char buf[4] = {'a', 'b', 'c', 'd'};
  pal_memset(buf, 'x', -1);
  pal_memcpy(buf, "zzzz", -5);
  pal_memmove(buf, buf + 1, 0);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // Source and target overlap: three bytes move one place left, and the last 'd' stays where it
  // was.
  pal_memmove(buf, buf + 1, 3);
  EXPECT_EQ(std::string(buf, 4), "bcdd");
}

}  // namespace
