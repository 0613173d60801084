// The framework library's HLS task forms: its file handler keeps one file
// per playlist or key (no backup copy), removes what lies at the file's path
// when it opens and makes its folders for its user alone, as the shared
// form does; a
// master's renditions are named from their group id, language and name,
// session data and keys lie directly in "data" and "key". Names from a
// playlist still pass the component rule and the inside-the-folder check of
// the shared task. Files open and write on the file worker
// (framework_hls_file.h).
#pragma once

namespace corvekit {

void InstallFrameworkHlsForms();
// Back to the shared forms (tests).
void RemoveFrameworkHlsForms();

}  // namespace corvekit
