// How two plug-in version texts compare, and the choice between the
// built-in copy of a plug-in and its update copy.
//
// Parts separated by "." compare in order: two parts of digits only as
// numbers (so 2.1.0.10 is later than 2.1.0.9), any other two as text
// without case. A text that runs out of parts first is the earlier one.
#pragma once

#include <QString>
#include <optional>

namespace PluginVersion {

// Negative, zero or positive as `a` is earlier than, equal to or later than `b`.
int compare(const QString& a, const QString& b);

// A copy is usable when its version text has at least 5 characters and, for
// the update copy, its signature is valid. Which copy to load: the update
// when it alone is usable or when both are and the built-in is earlier.
enum class Choice { none, builtIn, update };
Choice choose(const QString& builtInVersion, const QString& updateVersion, bool updateSigned);

}  // namespace PluginVersion
