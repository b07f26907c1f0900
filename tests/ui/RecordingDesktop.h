// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/Desktop.h"

namespace clipvane::test
{

// Records what would have been opened, copied or powered off.
class CRecordingDesktop : public CDesktop
{
public:
    // Each call appends one entry to m_opened in call order, so a test can compare the whole list
    // with the sequence it expects.
    void Open(const QString& urlOrPath) override { m_opened << urlOrPath; }
    void ShowInFolder(const QString& folder, const QString& file) override
    {
        // Folder and file become one entry joined by "|", e.g. folder "/tmp/a" and file "b.mp4"
        // record "/tmp/a|b.mp4".
        m_opened << folder + "|" + file;
    }
    bool Run(const QString& program, const QStringList&) override
    {
        m_opened << program;
        return true;
    }
    // Nothing is powered off; the call only counts, starting from 0.
    void PowerOff() override { ++m_powerOffs; }
    QString ClipboardText() const override { return m_clipboard; }
    // The clipboard lives only in this object; ClipboardText returns the last text set here.
    void SetClipboardText(const QString& text) override { m_clipboard = text; }

    QStringList m_opened;
    QString m_clipboard;
    int m_powerOffs = 0;
};

} // namespace clipvane::test
