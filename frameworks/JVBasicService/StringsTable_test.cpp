#include "JVBasicService/StringsTable.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

namespace {

QByteArray utf16(const QString& text, QStringEncoder::Encoding encoding) {
  QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
  return encoder.encode(text);
}

TEST(StringsTableTest, ParsesEntriesCommentsAndEscapes) {
  const QString source = QString::fromUtf8(
      "/* header\n   comment */\n"
      "\"menu_item_title_quit\" = \"Quitter\";  // trailing comment\n"
      "\"quote\" = \"say \\\"hi\\\"\\n\\tnow \\\\ \\u00e9\";\n"
      "bare_key = bare.value;\n"
      "\"self\";\n"
      "\"dup\" = \"first\"; \"dup\" = \"second\";\n"
      "\"emoji\" = \"字幕 🎬\";\n");
  struct Encoding {
    const char* name;
    QByteArray bytes;
  };
  const Encoding encodings[] = {
      {"UTF-8", source.toUtf8()},
      {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + source.toUtf8()},
      {"UTF-16LE with mark", utf16(source, QStringEncoder::Utf16LE)},
      {"UTF-16BE with mark", utf16(source, QStringEncoder::Utf16BE)},
  };
  for (const Encoding& e : encodings) {
    SCOPED_TRACE(e.name);
    std::optional<StringsTable> table = StringsTable::parse(e.bytes);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->value("menu_item_title_quit"), "Quitter");
    EXPECT_EQ(table->value("quote"), QString::fromUtf8("say \"hi\"\n\tnow \\ é"));
    EXPECT_EQ(table->value("bare_key"), "bare.value");
    EXPECT_EQ(table->value("self"), "self");
    EXPECT_EQ(table->value("dup"), "second");
    EXPECT_EQ(table->value("emoji"), QString::fromUtf8("字幕 🎬"));
    EXPECT_FALSE(table->value("missing"));
    EXPECT_EQ(table->entries().size(), 6);
  }
}

TEST(StringsTableTest, DamagedFilesGiveNoTable) {
  const char* damaged[] = {
      "\"a\" = \"b\"",           // no semicolon
      "\"a\" = \"b;",            // unterminated text
      "\"a\" \"b\";",            // no equals sign
      "\"a\" = ;",               // no value
      "\"a\" =",                 // ends after the equals sign
      "/* open comment",         // unterminated comment
      "\"a\" = \"\\u12\";",      // short escape
      "\"a\" = \"b\"; garbage",  // trailing word without entry
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(StringsTable::parse(text));
  }
  std::optional<StringsTable> empty = StringsTable::parse("  /* nothing */ // here\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries().isEmpty());
  EXPECT_FALSE(StringsTable::load("/nonexistent/JVLanguage.strings"));
}

}  // namespace
