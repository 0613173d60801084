// The URL helpers that exist so far live entirely in the header (see there
// for why); this unit checks that the header stands on its own.
#include "data_pipe/url_util.h"
