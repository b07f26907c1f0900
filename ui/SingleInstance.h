// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace clipvane
{

// One running program per user: the first instance listens on a local socket; a later one
// hands its addresses (or a request to come to the front) over and ends. A socket left behind
// by a crashed instance is removed, so it never blocks a new start.
class CSingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit CSingleInstance(QString name = DefaultName(), QObject* parent = nullptr);

    // Hands the "\n"-joined addresses (empty: a request to show the window) to a running
    // instance; true when one took them.
    bool HandOver(const QString& urls) const;
    // Starts listening as the first instance; false when the socket cannot be made.
    bool Listen();

    static QString DefaultName();

signals:
    void UrlsReceived(const QString& urls);
    void ActivationRequested();

private:
    void OnConnection();

    QString m_name;
    QLocalServer m_server;
};

} // namespace clipvane
