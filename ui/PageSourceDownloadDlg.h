// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/DownloadDlg.h"

class QPlainTextEdit;

namespace clipvane
{

// "Download from Page Source": the pasted HTML of a video page. The same layout also takes a
// list of addresses or IDs, one per line ("Add Multiple URLs...").
class CPageSourceDownloadDlg : public CDownloadDlg
{
    Q_OBJECT

public:
    enum EKind
    {
        kPageSource,
        kAddressList,
    };

    CPageSourceDownloadDlg(CDesktop& desktop, bool newDownload, EKind kind,
                           QWidget* parent = nullptr);

    QString Input() const override;
    void SetInput(const QString& input) override;
    int32_t InputKind() const override;

protected:
    QWidget& InputWidget() override;
    QString EmptyInputMessage() const override;

private:
    void ShowHowToCopy();

    EKind m_kind;
    QPlainTextEdit* m_text;
};

} // namespace clipvane
