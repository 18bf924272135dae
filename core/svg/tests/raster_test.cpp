#include "tickstone/svg/raster.h"
#include <gtest/gtest.h>
