// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/DownloadDlg.h"

class QComboBox;

namespace clipvane
{

// "Download": one video page address or video ID, with the recent addresses to choose from.
class CAddressDownloadDlg : public CDownloadDlg
{
    Q_OBJECT

public:
    CAddressDownloadDlg(CDesktop& desktop, bool newDownload, QWidget* parent = nullptr);

    QString Input() const override;
    void SetInput(const QString& input) override;

protected:
    QWidget& InputWidget() override;
    QString EmptyInputMessage() const override;

private:
    QComboBox* m_address;
};

} // namespace clipvane
