// SPDX-License-Identifier: GPL-3.0-or-later
// The main of the window tests: the test home, Qt's offscreen platform (no display is needed
// and nothing shows on one), one application object for every test.
#include "support/TestEnvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    clipvane::test::UseTestHome();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
