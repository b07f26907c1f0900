// SPDX-License-Identifier: GPL-3.0-or-later
// The main of every test program: the test home first, then the tests.
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    clipvane::test::UseTestHome();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
