// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/AutoCloseDialog.h"

#include <string>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace clipvane
{

// "File already exists": save under a proposed free name (preselected, so the countdown takes
// it) or overwrite, once or always.
class CFileExistsDlg : public CAutoCloseDialog
{
    Q_OBJECT

public:
    CFileExistsDlg(const std::string& folder, const std::string& title,
                   const std::string& extension, QWidget* parent);

    // 1 new name, 2 overwrite, 11 and 12 the same always, 3 cancel (after the dialog closed).
    int Answer() const { return m_answer; }
    // The new title as the person left it.
    std::string NewTitle() const;
    QLineEdit* NewNameBox() const { return m_newName; }

    void done(int result) override;

private:
    QRadioButton* m_saveAsNew;
    QRadioButton* m_overwrite;
    QLineEdit* m_newName;
    QCheckBox* m_always;
    int m_answer = 3;
};

} // namespace clipvane
