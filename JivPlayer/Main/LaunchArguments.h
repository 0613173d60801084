// What the player does with the arguments it was started with (or that a
// later start handed over): a "jivplayer:" URL is the URL event; local
// files, as paths or file:// URLs, are opened; network media (http and
// https URLs) are opened as online media; anything else is only logged
// (and checked for "http" by the start-up).
//
// Before any of that, the command line may ask for no player at all:
// "--help" and "--version" print and end the program, and an option the
// player does not know ends it with a message and status 2. None of these
// takes the single-instance name.
#pragma once

#include <QString>
#include <QStringList>

struct LaunchArguments {
  QStringList urls;       // "jivplayer:" URLs, in order
  QStringList files;      // absolute local paths, in order
  QStringList mediaUrls;  // http(s) URLs of network media, in order

  // `arguments` without the program path; relative paths are taken
  // relative to `workingDirectory`.
  static LaunchArguments classify(const QStringList& arguments, const QString& workingDirectory);
  // The same arguments with local paths made absolute, for the hand-over.
  static QStringList absolutized(const QStringList& arguments, const QString& workingDirectory);
  // Whether `argument` is a network media URL the player opens.
  static bool isMediaUrl(const QString& argument);

  // What the command line asks of the program before a player starts.
  enum class Request { run, help, version, unknownOption };
  struct Command {
    Request request = Request::run;
    QString option;  // the unknown option
  };
  // `arguments` without the program path.
  static Command command(const QStringList& arguments);
  // The texts printed for --help and --version (each ends with a new line),
  // and the message for an unknown option.
  static QString usage(const QString& program);
  static QString versionText();
  static QString unknownOptionText(const QString& program, const QString& option);
};
