// VodBuffer lives entirely in its header (see there); this unit only checks
// that the header stands on its own.
#include "utility/vod_buffer.h"
