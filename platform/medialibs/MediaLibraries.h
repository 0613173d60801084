#pragma once

// libmpv and FFmpeg, loaded on the first call into them.
//
// The player's playback, capture and thumbnail code calls the two through
// the functions of MediaLibraries.cpp, which open each library the first time
// one of its functions is called, rather than the program linking them: a
// process that never plays, captures or reads a picture (the second instance
// that hands its file to the running player and quits, most test programs)
// does not load libmpv and the two hundred libraries below it, which cost a
// tenth of a second of relocations at every start.
namespace jv::media {

enum class Library { Mpv, AvFilter, AvFormat, AvCodec, SwScale, AvUtil };

// The library's file name as linked at build time (its soname, such as
// "libmpv.so.2").
const char* fileNameOf(Library library);

// Whether the library is in the process (opened by a call or by another
// library that depends on it).
bool isLoaded(Library library);

// Opens the library on the calling thread now, as the first call into it
// would. A library under it may keep state for the thread that loaded it:
// FFmpeg's SRT library makes an error slot for that thread and frees it at
// exit only if that thread is the one exiting, so a short-lived worker that
// loads it and is still ending during the exit leaves it unfreed.
void load(Library library);

// The address of the function `name` of the library, which is opened first.
// A library or function that is not there ends the process with the
// loader's message and status 127, as a missing library ended it at its
// start when the program was linked against it.
void* symbolOf(Library library, const char* name);

}  // namespace jv::media
