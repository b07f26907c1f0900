// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SingleInstance.h"

#include <QLocalSocket>
#include <memory>
#include <unistd.h>

namespace clipvane
{
namespace
{

// Connecting and disconnecting in HandOver each wait at most this many milliseconds.
constexpr int kTimeoutMs = 2000;
// 16 × 1024 × 1024 = 16,777,216 bytes; a longer message is discarded.
constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;
const QByteArray kActivate = "activate";
const QByteArray kUrlsPrefix = "urls\n";

} // namespace

CSingleInstance::CSingleInstance(QString name, QObject* parent)
    : QObject(parent), m_name(std::move(name))
{
    connect(&m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
}

QString CSingleInstance::DefaultName()
{
    // The user id makes the name differ per user; user 1000 gets "Clipvane-1000", so instances of
    // different users never meet.
    return QString("Clipvane-%1").arg(::getuid());
}

bool CSingleInstance::HandOver(const QString& urls) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    // No listener within two seconds counts as no running instance.
    if (!socket.waitForConnected(kTimeoutMs))
    {
        return false;
    }
    // The message is either "activate" alone, or "urls\n" followed by the UTF-8 addresses; for
    // example, "A\nB" is sent as "urls\nA\nB".
    const QByteArray message = urls.isEmpty() ? kActivate : kUrlsPrefix + urls.toUtf8();
    socket.write(message);
    socket.flush();
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
    {
        socket.waitForDisconnected(kTimeoutMs);
    }
    return true;
}

bool CSingleInstance::Listen()
{
    // Only the current user may connect to the socket.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server.listen(m_name))
    {
        return true;
    }
    // Nobody answered HandOver, so a socket that is still there was left by a crash.
    QLocalServer::removeServer(m_name);
    return m_server.listen(m_name);
}

void CSingleInstance::OnConnection()
{
    struct CIncoming
    {
        QByteArray m_message;
        bool m_tooLong = false;
    };
    // Loops until every waiting connection has been taken, since one signal may stand for several.
    while (QLocalSocket* socket = m_server.nextPendingConnection())
    {
        auto incoming = std::make_shared<CIncoming>();
        // A message over the cap is dropped whole: a cut list of addresses is no request.
        const auto take = [socket, incoming]
        {
            if (incoming->m_tooLong)
            {
                socket->readAll();
                return;
            }
            incoming->m_message.append(socket->readAll());
            if (incoming->m_message.size() > kMaxMessageBytes)
            {
                incoming->m_tooLong = true;
                incoming->m_message.clear();
                socket->abort();
            }
        };
        // The socket is the context, so this connection ends when the socket is deleted;
        // `incoming` is shared by both lambdas.
        connect(socket, &QLocalSocket::readyRead, socket, take);
        connect(socket, &QLocalSocket::disconnected, this,
                [this, socket, incoming, take]
                {
                    // A last take() collects bytes that arrived without a readyRead before the
                    // disconnect.
                    take();
                    socket->deleteLater();
                    if (incoming->m_tooLong)
                    {
                        return;
                    }
                    const QByteArray message = std::move(incoming->m_message);
                    if (message == kActivate)
                    {
                        emit ActivationRequested();
                    }
                    else if (message.startsWith(kUrlsPrefix))
                    {
                        // The prefix is stripped, so "urls\nA\nB" emits "A\nB"; a message of any
                        // other form is ignored.
                        emit UrlsReceived(QString::fromUtf8(message.mid(kUrlsPrefix.size())));
                    }
                });
    }
}

} // namespace clipvane
