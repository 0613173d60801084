/*
 * Checks the front end through a handler that stores its calls in a list instead of writing them.
 * The test and the handler share that list, so the test can inspect it after the logger has taken
 * ownership of the handler.
 */
#include "JVLogger/Logger.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records what the front end hands it.
class RecordingHandler : public LogHandler {
 public:
  struct Call {
    Logger::Level level;
    QString message;
    bool hadMetadata;
    QString source;
    QString file;
    unsigned line;
  };

  // The info threshold is what makes the debug message in the level test fall away.
  explicit RecordingHandler(std::shared_ptr<std::vector<Call>> calls)
      : LogHandler(Logger::Level::info), calls_(std::move(calls)) {}
  // The copy shares the call list, so calls made through a copied logger end up in the same place.
  std::unique_ptr<LogHandler> clone() const override {
    return std::make_unique<RecordingHandler>(*this);
  }
  using LogHandler::log;
  // Without the using line above, this override would hide the base class's form that takes no
  // source.
  void log(Logger::Level level, const QString& message, const Logger::Metadata* metadata,
           const QString& source, const QString& file, const QString&,
           unsigned line) const override {
    calls_->push_back({level, message, metadata != nullptr, source, file, line});
  }

 private:
  std::shared_ptr<std::vector<Call>> calls_;
};

TEST(LoggerTest, LevelTestAndCallerPosition) {
  auto calls = std::make_shared<std::vector<RecordingHandler::Call>>();
  Logger log("test", std::make_unique<RecordingHandler>(calls));
  log.debug("below info");
  log.notice("kept", {{"k", "v"}});
  // Must stay directly below the notice() call, whose line number it computes.
  const unsigned line = __LINE__ - 1;

  // An ASSERT, because the checks below index the first call.
  ASSERT_EQ(calls->size(), 1u);
  EXPECT_EQ((*calls)[0].level, Logger::Level::notice);
  EXPECT_TRUE((*calls)[0].hadMetadata);
  EXPECT_EQ((*calls)[0].line, line);
  // Only the end is compared, as the leading path depends on how the file was given to the
  // compiler.
  EXPECT_TRUE((*calls)[0].file.endsWith("JVLogger/Logger_test.cpp"));
  EXPECT_EQ((*calls)[0].source, "JVLogger");
}

TEST(LoggerTest, MetadataKeyedAccess) {
  Logger log("test", std::make_unique<RecordingHandler>(
                         std::make_shared<std::vector<RecordingHandler::Call>>()));
  log.setMetadataValue("absent", std::nullopt);  // removing a missing key changes nothing
  EXPECT_TRUE(log.handler().metadata().empty());

  log.setMetadataValue("a", "1");
  log.setMetadataValue("a", "2");
  EXPECT_EQ(log.metadataValue("a"), "2");
  log.setMetadataValue("a", std::nullopt);
  EXPECT_FALSE(log.metadataValue("a"));
}

TEST(LoggerTest, SourceIsTheFolderOfTheFile) {
  EXPECT_EQ(Logger::sourceOf("/src/frameworks/JVPublic/Common.cpp"), "JVPublic");
  EXPECT_EQ(Logger::sourceOf("Common.cpp"), "");
}

}  // namespace
