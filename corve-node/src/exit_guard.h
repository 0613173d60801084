// Node may exit while the engine still runs: the host never has to call
// unInitDAZ. exit() then runs the process's exit handlers, among them the
// crypto library's clean-up, which frees what the engine's threads use to hash
// blocks and to speak TLS; a thread in the middle of a block then crashes the
// exiting process. Once armed, the guard ends the process with node's exit
// code before that clean-up runs, as long as the engine was not stopped.
#pragma once

#include <napi.h>

namespace corve {

// Arms the guard (first call also hooks the process's "exit" event and the
// exit handlers; it must run after node set up its crypto library).
void ArmExitGuard(Napi::Env env);
// The engine was stopped: exit runs its usual course again.
void DisarmExitGuard();

}  // namespace corve
