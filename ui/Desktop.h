// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace clipvane
{

// What the program asks of the desktop around it: opening addresses and files, showing a file
// in its folder, the clipboard and powering off. Tests put in a recording stand-in, so that no
// test opens a browser or powers anything off.
class CDesktop
{
public:
    virtual ~CDesktop() = default;

    // Opens an address or a file with the desktop's handler.
    virtual void Open(const QString& urlOrPath);
    // Shows the file selected in its folder (or only the folder when `file` is empty).
    virtual void ShowInFolder(const QString& folder, const QString& file);
    // Starts a program with arguments; false when it could not be started.
    virtual bool Run(const QString& program, const QStringList& arguments);
    virtual void PowerOff();
    virtual QString ClipboardText() const;
    virtual void SetClipboardText(const QString& text);
};

} // namespace clipvane
