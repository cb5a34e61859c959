#include "host/registry.h"
#include <gtest/gtest.h>
TEST(Registry, Placeholder) { SUCCEED(); }
