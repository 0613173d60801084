// Log texts without secrets: links in a text lose their query, fragment and
// any user name or password, so that access tokens carried in a cloud link
// never reach a log line.
#pragma once

#include <QString>

// "https://h/p/f.mp4?token=abc#t" -> "https://h/p/f.mp4"; the rest of the
// text is kept as it is.
QString orbRedactLinks(const QString& text);
