#pragma once

#include <string>

// What a URL's text alone says it names, letter case ignored: nothing the
// engine fetches (a scheme other than http, https, ftp, qstp and jvn), an HLS
// playlist (ending in ".m3u8", or "m3u8?" anywhere) or a file.
enum class UrlKind { kUnsupported, kPlaylist, kFile };

UrlKind GuessUrlKind(const std::string& url);
