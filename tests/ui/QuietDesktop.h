// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/Desktop.h"

namespace clipvane::test
{

// A desktop that opens, shows and powers off nothing, for programs that drive the window
// without anyone watching (the screenshot and the benchmark).
class CQuietDesktop : public CDesktop
{
public:
    void Open(const QString&) override {}
    void ShowInFolder(const QString&, const QString&) override {}
    bool Run(const QString&, const QStringList&) override { return true; }
    void PowerOff() override {}
};

} // namespace clipvane::test
