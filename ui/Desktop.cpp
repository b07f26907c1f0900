// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace clipvane
{

void CDesktop::Open(const QString& urlOrPath)
{
    // An existing path opens as a local file. Anything else goes through QUrl::fromUserInput,
    // which adds an http scheme to a bare host name.
    const QUrl url = QFileInfo::exists(urlOrPath) ? QUrl::fromLocalFile(urlOrPath)
                                                  : QUrl::fromUserInput(urlOrPath);
    QDesktopServices::openUrl(url);
}

void CDesktop::ShowInFolder(const QString& folder, const QString& file)
{
    if (!file.isEmpty())
    {
        // The file managers' common interface selects the file; without it the folder opens.
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems");
        // ShowItems takes a list of file URIs and a startup id, which is passed here as an empty
        // string.
        call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
        // Blocks for up to 3000 ms. An error reply, a timeout or a missing file manager service
        // all fall through to opening the plain folder.
        if (QDBusConnection::sessionBus().call(call, QDBus::Block, 3000).type() ==
            QDBusMessage::ReplyMessage)
        {
            return;
        }
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool CDesktop::Run(const QString& program, const QStringList& arguments)
{
    // The started program is not tied to this process. The result is false only when it cannot be
    // started.
    return QProcess::startDetached(program, arguments);
}

void CDesktop::PowerOff()
{
    // Whether systemctl could be started is ignored.
    QProcess::startDetached("systemctl", {"poweroff"});
}

QString CDesktop::ClipboardText() const
{
    return QApplication::clipboard()->text();
}

void CDesktop::SetClipboardText(const QString& text)
{
    QApplication::clipboard()->setText(text);
}

} // namespace clipvane
