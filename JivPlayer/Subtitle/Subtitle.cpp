/*
 * Compares and labels the entries of a subtitle list and picks the one to apply by itself.
 * languageRecord derives a track's language from its text; languageLabel shows the result, and
 * defaultSubtitle compares it with the UI language. defaultSubtitle tries tracks first, then equal
 * base names, and hands over to defaultByNameSuffix last. An online record whose source is 1
 * counts as a track for titles, labels and that choice. No function here changes an entry; the
 * localised titles and the current language come from LocalizableManager.
 */
#include "Subtitle/Subtitle.h"

#include <QStringList>

#include "JVBasicService/LocalizableManager.h"
#include "JVBasicService/StringExtension.h"

namespace {

// Merges several lambdas into one callable, from which std::visit picks the overload for the held
// type. A visitor that lacks one of the kinds does not compile, so a new kind in Value shows up
// there; the places that use get_if or is() compile unchanged and have to be checked by hand.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The comparison is exact, so pieces have to arrive in lower case; languageRecord lowers the text
// before it splits it.
bool usableTag(const QString& piece) {
  return !piece.isEmpty() && piece != QLatin1String("unknown") && piece != QLatin1String("null");
}

}  // namespace

// The pointer leads into this entry's own value, so it must not be kept beyond the entry or across
// a change of `value`.
const SubtitleResponse::Subtitle* Subtitle::onlineRecord() const {
  const auto* online = std::get_if<Online>(&value);
  return online ? &online->record : nullptr;
}

bool Subtitle::operator==(const Subtitle& other) const {
  // Has to come first: the visitors below call other.as<T>() with this entry's type, and std::get
  // throws when the other entry holds a different one.
  if (value.index() != other.value.index()) return false;
  return std::visit(Overloaded{[&](const BuiltIn& a) {
                                 const auto& b = other.as<BuiltIn>();
                                 return a.name == b.name && a.index == b.index;
                               },
                               [&](const PlugIn& a) {
                                 const auto& b = other.as<PlugIn>();
                                 return a.name == b.name && a.path == b.path;
                               },
                               [&](const Cloud& a) {
                                 const auto& b = other.as<Cloud>();
                                 return a.name == b.name && a.parentId == b.parentId &&
                                        a.id == b.id;
                               },
                               [&](const Online& a) {
                                 const auto& b = other.as<Online>();
                                 return a.name == b.name && a.mediaGCID == b.mediaGCID &&
                                        a.record.gcid == b.record.gcid;
                               },
                               [](const Close&) { return true; }},
                    value);
}

QString Subtitle::name() const {
  return std::visit(
      Overloaded{[](const BuiltIn& a) { return a.name; }, [](const PlugIn& a) { return a.name; },
                 [](const Cloud& a) { return a.name; }, [](const Online& a) { return a.name; },
                 [](const Close&) { return QString(); }},
      value);
}

QString Subtitle::kindTitle() const {
  const char* key = std::visit(Overloaded{[](const BuiltIn&) { return "subtitle_built_in_title"; },
                                          [](const PlugIn&) { return "subtitle_local_title"; },
                                          [](const Cloud&) { return "subtitle_cloud_title"; },
                                          [](const Online& a) {
                                            return a.record.source == 1 ? "subtitle_built_in_title"
                                                                        : "subtitle_online_title";
                                          },
                                          [](const Close&) { return "subtitle_close_title"; }},
                               value);
  return LocalizableManager::string(QString::fromLatin1(key));
}

QString Subtitle::detailName() const {
  if (const auto* b = std::get_if<BuiltIn>(&value)) return languageLabel(b->index);
  if (const auto* o = std::get_if<Online>(&value); o && o->record.source == 1) {
    // A record without idx is numbered like the first track: 0 becomes "1" in languageLabel.
    return languageLabel(o->record.idx.value_or(0));
  }
  return name();
}

QString Subtitle::languageLabel(qint64 index) const {
  const QString number = QString::number(index + 1);
  if (auto language = languageRecord()) return language->zubrekName + QLatin1Char(' ') + number;
  return number;
}

std::optional<ISO639Language> Subtitle::languageRecord() const {
  QString text;
  if (const auto* b = std::get_if<BuiltIn>(&value)) {
    text = b->name;
  } else if (const auto* o = std::get_if<Online>(&value); o && o->record.source == 1) {
    // Only the first listed language counts. With no languages the text stays empty and the entry
    // has no language.
    if (o->record.languages && !o->record.languages->isEmpty()) text = o->record.languages->first();
  } else {
    return std::nullopt;
  }
  if (text.isEmpty()) return std::nullopt;
  const QString lower = text.toLower();
  // Only the first and the last piece are considered. "unknown,eng" gives the tag "eng", and
  // "eng,fre" gives "eng". For "unknown" alone neither piece is usable, so the whole lowered text
  // remains the tag. The text in its original case goes to the translator as well.
  const QStringList pieces = lower.split(QLatin1Char(','));
  QString tag = lower;
  if (usableTag(pieces.first())) {
    tag = pieces.first();
  } else if (usableTag(pieces.last())) {
    tag = pieces.last();
  }
  if (tag.isEmpty()) return std::nullopt;
  return ISO639Translator::language(tag, text);
}

std::optional<ISO639Language> Subtitle::uiLanguageRecord(LocalizableLanguage language) {
  const QString raw = localizable_language::rawValue(language);
  // A raw value of the form zh_Hant_TW gives the tag "zh"; the full value is passed along too, so
  // the part after the underscore still reaches the translator.
  const QString head = raw.section(QLatin1Char('_'), 0, 0);
  if (head.isEmpty()) return std::nullopt;
  return ISO639Translator::language(head, raw);
}

std::optional<Subtitle> Subtitle::defaultSubtitle(const QString& mediaKey,
                                                  const std::vector<Subtitle>& list) {
  return defaultSubtitle(mediaKey, LocalizableManager::currentLanguage(), list);
}

std::optional<Subtitle> Subtitle::defaultSubtitle(const QString& mediaKey,
                                                  LocalizableLanguage uiLanguage,
                                                  const std::vector<Subtitle>& list) {
  std::vector<const Subtitle*> candidates;
  for (const Subtitle& s : list) {
    if (const auto* r = s.onlineRecord(); r && r->source == 1) candidates.push_back(&s);
  }
  // Built-in tracks are considered only when the list has no online record of source 1. The two
  // are never mixed, so a built-in track in the UI language does not win over such a record in
  // another language.
  if (candidates.empty()) {
    for (const Subtitle& s : list) {
      if (s.is<BuiltIn>()) candidates.push_back(&s);
    }
  }
  if (!candidates.empty()) {
    const std::optional<ISO639Language> target = uiLanguageRecord(uiLanguage);
    // A candidate without a language matches only a target without one.
    auto matches = [&](const Subtitle* s, auto same) {
      const std::optional<ISO639Language> own = s->languageRecord();
      if (!own || !target) return !own && !target;
      return same(*own, *target);
    };
    // Each pass covers all candidates before the next begins: a later candidate with an equal
    // zubrekName wins over an earlier one that shares only selfName. Within a pass, list order
    // decides.
    for (const Subtitle* s : candidates) {
      if (matches(s, [](const ISO639Language& a, const ISO639Language& b) {
            return a.zubrekName == b.zubrekName;
          })) {
        return *s;
      }
    }
    for (const Subtitle* s : candidates) {
      if (matches(s, [](const ISO639Language& a, const ISO639Language& b) {
            return a.selfName == b.selfName;
          })) {
        return *s;
      }
    }
    // Without a language match the first track is taken, so a list with tracks never reaches the
    // name rules below, even if a cloud entry is named exactly like the media.
    return *candidates.front();
  }
  std::vector<const Subtitle*> others;
  for (const Subtitle& s : list) {
    if (s.is<Online>() || s.is<Cloud>()) others.push_back(&s);
  }
  if (mediaKey.isEmpty() || others.empty()) return std::nullopt;
  const QString base = StringExtension::deletingPathExtension(mediaKey);
  // For Movie.mkv the base is "Movie": Movie.srt is taken here, while Movie.en.srt leaves
  // "Movie.en" and is left to the suffix rule. The comparison is case-sensitive.
  for (const Subtitle* s : others) {
    if (StringExtension::deletingPathExtension(s->name()) == base) return *s;
  }
  return defaultByNameSuffix(mediaKey, uiLanguage, list);
}

std::optional<Subtitle> Subtitle::defaultByNameSuffix(const QString& mediaKey,
                                                      LocalizableLanguage language,
                                                      const std::vector<Subtitle>& list) {
  // Goes through the whole list in order, whatever the kind of entry. For Movie.mkv and
  // Movie.en.srt the accepted offset is 6: character 5 is the dot, and "en.srt" is searched for
  // language words.
  for (const Subtitle& s : list) {
    const QString name = s.is<Close>() ? s.kindTitle() : s.name();
    const std::optional<qsizetype> offset = StringExtension::firstIndex(name, mediaKey);
    if (!offset) continue;
    const std::optional<QString> before = StringExtension::character(name, *offset - 1);
    if (before != QStringLiteral(".")) continue;
    // Offsets count characters as StringExtension does, so the end comes from characterCount;
    // name.size() would count UTF-16 units.
    const QString suffix =
        StringExtension::sliceOrEmpty(name, *offset, StringExtension::characterCount(name));
    if (suffixMatchesLanguage(suffix, language)) return s;
  }
  return std::nullopt;
}

bool Subtitle::suffixMatchesLanguage(const QString& suffix, LocalizableLanguage language) {
  QStringList keywords;
  switch (language) {
    case LocalizableLanguage::en:
      keywords = {"english", "en", "ena", "enc", "eng", "enu", "enz"};
      break;
    case LocalizableLanguage::zh_Hans:
      keywords = {"中", "简体", "简中", "简体中文", "cns", "zh", "sc"};
      break;
    case LocalizableLanguage::zh_Hant:
    case LocalizableLanguage::zh_Hant_HK:
    case LocalizableLanguage::zh_Hant_TW:
      keywords = {"tc", "繁體", "繁體中文", "繁中", "cht"};
      break;
    case LocalizableLanguage::ja:
      keywords = {"ja", "jp", "jpn", "日本語"};
      break;
    case LocalizableLanguage::ko:
      keywords = {"ko", "kr", "kor", "자막", "한국어"};
      break;
    case LocalizableLanguage::ru:
      keywords = {"ru", "rus", "Русский", "субтитры", "субтитрами", "russian"};
      break;
    case LocalizableLanguage::uk:
      keywords = {"uk", "ukr", "субтитри", "Українська"};
      break;
    // Other UI languages have no word list, so defaultByNameSuffix finds nothing for them.
    default:
      return false;
  }
  for (const QString& word : keywords) {
    // The word may stand anywhere in the suffix, which still includes the file extension:
    // "ENG.srt" already matches "en". Short words therefore match inside longer ones, which
    // matters when adding to a list.
    if (suffix.contains(word, Qt::CaseInsensitive)) return true;
  }
  return false;
}

std::optional<SubtitleDataModel::SubtitleType> SubtitleDataModel::subtitleTypeFrom(int raw) {
  // The bounds mirror the values of SubtitleType and have to grow with it; 3 or -1 gives none
  // instead of a value without a name.
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<SubtitleType>(raw);
}
