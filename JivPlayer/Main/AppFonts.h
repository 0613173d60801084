// The player's default fonts. Its texts are Chinese as often as not, and
// the families its views ask for ("PingFang SC") do not exist on Linux:
// without a CJK family in the default list, Chinese text is drawn as boxes
// wherever the system's own fallback has none. The application font and
// the families the views name fall back on the CJK families a desktop
// installs (the build installs WenQuanYi Micro Hei).
#pragma once

#include <QStringList>

namespace AppFonts {

// The CJK families tried, in order.
QStringList cjkFallbacks();
// Sets the application font's family list and the substitutes of the
// families the views name. Needs the application object.
void installFallbacks();

}  // namespace AppFonts
