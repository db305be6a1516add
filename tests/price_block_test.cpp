#include "link/price_block.h"
#include <gtest/gtest.h>
TEST(X, Y) { EXPECT_TRUE(totem::BuildBlock("81,111")); }
