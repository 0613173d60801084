/* The first-media state of a task's file, as the first-media handler keeps
 * it and the C API hands it out (QJGetFirstMediaState, 40 bytes). state: 0
 * nothing known, 1 the media head was complete before this run, 2
 * fetching, 3 finished with an error, 4 finished. A C header: the API's
 * header includes it for its callers. */
#ifndef DAZ_SPECAIL_LOGIC_FIRST_MEDIA_STATE_H_
#define DAZ_SPECAIL_LOGIC_FIRST_MEDIA_STATE_H_

#include <stdint.h>

typedef struct _FirstMediaState {
  uint32_t state;
  int32_t errorCode;
  uint32_t expectedUnits;
  uint32_t receivedUnits;
  uint64_t startTime;
  uint64_t stopTime;
} _FirstMediaState;

#endif /* DAZ_SPECAIL_LOGIC_FIRST_MEDIA_STATE_H_ */
