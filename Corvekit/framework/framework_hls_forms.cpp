#include "Corvekit/framework/framework_hls_forms.h"

#include "Corvekit/framework/framework_hls_file.h"

#include "download_play/hls_file_handler.h"
#include "hls_task/hls_task_playlists.h"

namespace corvekit {

void InstallFrameworkHlsForms() {
  HLSFileHandlerForm form;
  form.keepsBackup = false;
  form.removesAtOpen = true;
  form.dirMode = kHlsFolderMode;
  form.makeStore = &FrameworkHlsFile::Make;
  HLSFileHandler::SetForm(form);
  HLSTaskPlaylists::SetLocalNames(HLSLocalNames::kOlder);
}

void RemoveFrameworkHlsForms() {
  HLSFileHandler::SetForm(HLSFileHandlerForm());
  HLSTaskPlaylists::SetLocalNames(HLSLocalNames::kShared);
}

}  // namespace corvekit
