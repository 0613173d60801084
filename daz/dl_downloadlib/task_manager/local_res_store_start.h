// The engine main thread's start and stop of the local-resource store: its
// database, the GCID calculator it proves hub records with, the task
// configuration names of its play cache and the hub commands it reports
// with. The upload switch stays off until seeding turns it on.
#pragma once

struct TAG_FILE_SYSTEM;

// On the engine main thread, once its file-system worker, timers and
// settings are up.
void StartLocalResStore(TAG_FILE_SYSTEM* fs);
// At shut-down, before the hub clients manager goes: commands in flight
// are dropped unheard.
void StopLocalResStore();
