// panelhost's trust boundaries, against tests/hostile_module copied under the name of each
// misbehaviour.
#include <gtest/gtest.h>

TEST(trust, placeholder) {}
