/*
 * Lets one process per user own a local socket named after the user id, and lets later launches
 * pass their work to it. A new launch first calls HandOver; when no one answers, it calls Listen
 * and becomes the receiving instance. Each message uses one connection: the sender writes either
 * "activate" or "urls\n" followed by UTF-8 text, then disconnects, and the disconnect marks the
 * end of the message. OnConnection collects the bytes per socket and turns a complete message into
 * ActivationRequested or UrlsReceived.
 */
#include "app/SingleInstance.h"

#include <QLocalSocket>
#include <unistd.h>

namespace clipvane
{
namespace
{

constexpr int kTimeoutMs = 2000;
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
    // The user id in the name keeps different users' instances apart, e.g. "Clipvane-1000".
    return QString("Clipvane-%1").arg(::getuid());
}

bool CSingleInstance::HandOver(const QString& urls) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kTimeoutMs))
    {
        return false;
    }
    // An empty list sends only "activate"; otherwise the prefix tells the receiver that the rest
    // is URL text.
    const QByteArray message = urls.isEmpty() ? kActivate : kUrlsPrefix + urls.toUtf8();
    socket.write(message);
    socket.flush();
    // The disconnect ends the message. The wait below gives the written bytes time to leave before
    // the socket is destroyed at return.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
    {
        socket.waitForDisconnected(kTimeoutMs);
    }
    // True means a receiver accepted the connection, not that it acted on the message.
    return true;
}

bool CSingleInstance::Listen()
{
    // The socket is made accessible to the current user only.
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
    while (QLocalSocket* socket = m_server.nextPendingConnection())
    {
        // One heap buffer per connection, because a message may arrive over several readyRead
        // signals; the disconnected handler frees it.
        auto* buffer = new QByteArray;
        connect(socket, &QLocalSocket::readyRead, socket,
                [socket, buffer]
                {
                    buffer->append(socket->readAll());
                    // Past 16 MiB the connection is cut, so a sender cannot grow this buffer
                    // without bound.
                    if (buffer->size() > kMaxMessageBytes)
                    {
                        socket->abort();
                    }
                });
        connect(socket, &QLocalSocket::disconnected, this,
                [this, socket, buffer]
                {
                    buffer->append(socket->readAll());
                    // Copied out first, because the buffer is freed on the next line.
                    const QByteArray message = *buffer;
                    delete buffer;
                    socket->deleteLater();
                    // A message that is neither exactly "activate" nor starts with the URL prefix
                    // is dropped silently.
                    if (message == kActivate)
                    {
                        emit ActivationRequested();
                    }
                    else if (message.startsWith(kUrlsPrefix))
                    {
                        emit UrlsReceived(QString::fromUtf8(message.mid(kUrlsPrefix.size())));
                    }
                });
    }
}

} // namespace clipvane
