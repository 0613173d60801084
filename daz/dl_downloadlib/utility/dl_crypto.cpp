// The codec lives entirely in its header (see there); this unit only checks
// that the header stands on its own.
#include "utility/dl_crypto.h"
