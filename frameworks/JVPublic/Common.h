// The shared utility object of the player.
//
// So far it offers what the player core and the link refresh use: the
// report and trace lines and the player's storage folder.
#pragma once

#include <QString>

class Common {
 public:
  // Created on first use.
  static Common& shared();

  // Writes "report: " followed by the text to standard output and, at debug
  // level, to the general logger, and appends the text as a report entry to
  // the daily event record. Never fails.
  static void report(const QString& text);
  // Writes the text to the general logger at trace level.
  static void trace(const QString& text);

  // "<application support>/JivPlayer", without a trailing separator.
  QString appStorePath() const;
  // The application-support folder itself.
  QString applicationSupportPath() const;
};
