// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

namespace clipvane
{

class CDesktop;

// "About Clipvane": the program's name, version and tagline, with links to the web site and a
// mail to the support address.
class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    CAboutDlg(CDesktop& desktop, QWidget* parent);
};

} // namespace clipvane
