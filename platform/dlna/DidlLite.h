// The DIDL-Lite metadata sent with SetAVTransportURI: one video item with
// its title and resource. The title comes from the file name and is XML-
// escaped, so a name with markup characters never changes the document.
#pragma once

#include <QString>

namespace dlna {

QString xmlEscaped(const QString& text);
QString didlLiteMetadata(const QString& title, const QString& url, const QString& mimeType);

}  // namespace dlna
