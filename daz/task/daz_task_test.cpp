#include "task/daz_task.h"

#include <gtest/gtest.h>
