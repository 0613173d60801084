// One entry of the open media's subtitle list: a track inside the media, a
// subtitle file on disk, a subtitle file in the user's cloud drive, a
// subtitle of the online subtitle service, or the entry that turns subtitles
// off (it heads every loaded list).
//
// Also here: the texts an entry is listed under, the language it is taken to
// be in, and the rule that picks the entry applied by itself once a media
// has opened.
#pragma once

#include <QString>
#include <optional>
#include <variant>
#include <vector>

#include "JVBasicService/LocalizableLanguage.h"
#include "JVPlayerCore/ISO639Translator.h"
#include "Subtitle/SubtitleResponse.h"

class Subtitle {
 public:
  struct BuiltIn {
    QString name;      // as the engine lists it
    qint64 index = 0;  // position among the engine's listed tracks, from 0
  };
  struct PlugIn {
    QString name;  // file name
    QString path;  // full path
  };
  struct Cloud {
    QString name, parentId, id, fileHash;  // fileHash may be empty
  };
  struct Online {
    QString name;
    QString mediaGCID;  // content id of the media the search was made for
    SubtitleResponse::Subtitle record;
  };
  struct Close {};

  using Value = std::variant<BuiltIn, PlugIn, Cloud, Online, Close>;

  static Subtitle builtIn(QString name, qint64 index) {
    return Subtitle(BuiltIn{std::move(name), index});
  }
  static Subtitle plugIn(QString name, QString path) {
    return Subtitle(PlugIn{std::move(name), std::move(path)});
  }
  static Subtitle cloud(QString name, QString parentId, QString id, QString fileHash) {
    return Subtitle(
        Cloud{std::move(name), std::move(parentId), std::move(id), std::move(fileHash)});
  }
  static Subtitle online(QString name, QString mediaGCID, SubtitleResponse::Subtitle record) {
    return Subtitle(Online{std::move(name), std::move(mediaGCID), std::move(record)});
  }
  static Subtitle close() { return Subtitle(Close{}); }

  explicit Subtitle(Value value) : value(std::move(value)) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T& as() const {
    return std::get<T>(value);
  }
  // The online record, when this is an online entry.
  const SubtitleResponse::Subtitle* onlineRecord() const;

  // Same case and equal compared payload: builtIn name and index; plugIn
  // name and path; cloud name, parent and id (not the hash); online name,
  // media id and the record's gcid; any two close entries.
  bool operator==(const Subtitle& other) const;

  // The first payload text (the name); empty for close.
  QString name() const;

  // The localised kind text ("Embedded", "Local", ...).
  QString kindTitle() const;
  // The second part of the list text: a language label for tracks (and
  // online tracks of the media), the name for files, empty for close.
  QString detailName() const;
  // The language's display name, a blank and index + 1; index + 1 alone
  // without a language.
  QString languageLabel(qint64 index) const;
  // The language the entry is taken to be in; only tracks have one.
  std::optional<ISO639Language> languageRecord() const;

  static std::optional<ISO639Language> uiLanguageRecord(LocalizableLanguage language);

  // The entry applied by itself after a media opened; none when no rule
  // picks one. `mediaKey` may be empty.
  static std::optional<Subtitle> defaultSubtitle(const QString& mediaKey,
                                                 const std::vector<Subtitle>& list);
  // The same with the UI language given (defaultSubtitle asks the
  // localisation for the current one).
  static std::optional<Subtitle> defaultSubtitle(const QString& mediaKey,
                                                 LocalizableLanguage uiLanguage,
                                                 const std::vector<Subtitle>& list);
  // A subtitle named like the media up to a dot and followed by a word of
  // the UI language (Movie.chs.srt for Movie.mkv).
  static std::optional<Subtitle> defaultByNameSuffix(const QString& mediaKey,
                                                     LocalizableLanguage language,
                                                     const std::vector<Subtitle>& list);
  static bool suffixMatchesLanguage(const QString& suffix, LocalizableLanguage language);

  Value value;
};

// A record kept for the platform's object runtime; nothing in the player
// creates or reads it.
class SubtitleDataModel {
 public:
  enum class SubtitleType : int { builtIn = 0, plugIn = 1, online = 2 };
  static std::optional<SubtitleType> subtitleTypeFrom(int raw);

  bool isSelect = false;
  bool isComplete = false;
  QString language;
  QString levelName = QStringLiteral("推荐等级");
  qint64 rate = 0;
  QString url;
  QString localPath;
  std::optional<SubtitleType> subtitleType;
};
