// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>

class QAction;
class QObject;

namespace clipvane
{

// The program's command identifiers; menus, toolbar buttons, accelerators and the list's cell
// buttons all name commands by these numbers.
enum CommandId : int
{
    kCmdStart = 32771,
    kCmdPlayAll = 32773,
    kCmdMainWindow = 32774,
    kCmdAddUrl = 32779,
    kCmdRemove = 32783,
    kCmdPlay = 32784,
    kCmdProperties = 32787,
    kCmdCopyUrl = 32793,
    kCmdAutoRemoveCompleted = 32794,
    kCmdRename = 32795,
    kCmdAutoPlayAll = 32796,
    kCmdCopyFilesTo = 32797,
    kCmdAutoOpenFolder = 32798,
    kCmdStop = 32799,
    kCmdAutoQuitApp = 32800,
    kCmdShowDropBox = 32801,
    kCmdSettings = 32802,
    kCmdCopyFileName = 32805,
    kCmdEmailUs = 32809,
    kCmdRemoveFailed = 32810,
    kCmdRemoveCompleted = 32811,
    kCmdVisitWebSite = 32812,
    kCmdOpenWebPage = 32813,
    kCmdStopAll = 32819,
    kCmdRemoveAll = 32820,
    kCmdCopyAllFilesTo = 32821,
    kCmdShowTrayIcon = 32822,
    kCmdStartAll = 32823,
    kCmdRedownload = 32827,
    kCmdOpenFolder = 32832,
    kCmdPreview = 32836,
    kCmdExportPlaylist = 32839,
    kCmdRestart = 32852,
    kCmdLoadUrlList = 32855,
    kCmdPause = 32856,
    kCmdPauseAll = 32857,
    kCmdPaste = 32858,
    kCmdSaveUrlList = 32859,
    kCmdAddMultipleUrls = 32872,
    kCmdPasteAndStart = 32899,
    kCmdPasteVariant1 = 32903,
    kCmdPasteAndStartVariant1 = 32905,
    kCmdPasteVariant2 = 32904,
    kCmdPasteAndStartVariant2 = 32906,
    kCmdMainMenu = 32907,
    kCmdMoreCommands = 32910,
    kCmdShowOptionsBar = 32911,
    kCmdPastePageSourceAndStart = 32914,
    kCmdPastePageSource = 32915,
    kCmdAddPageSource = 32916,
    kCmdVideoUrlExample = 32917,
    kCmdVideoIdExample = 32918,
    kCmdPowerOffWhenDone = 32919,
    kCmdCheckForUpdates = 32944,
    kCmdAccelerate = 32945,
    kCmdColumnFirst = 33001, // 33001 to 33007: the list's columns 1 to 7
    kCmdColumnLast = 33007,
    kCmdTermsOfUse = 34400,
    kCmdCopyErrorText = 34401,
    kCmdSelectAll = 57642,
    kCmdAbout = 57664,
    kCmdExit = 57665,
    kCmdShowStatusBar = 59393,
};

inline constexpr const char* kExampleVideoId = "6862843168354766082";
// The example video page address on the service's web host.
QString ExampleVideoUrl();

// What a command shows: its menu text, the status-bar prompt, the tooltip and its keys.
struct CCommandText
{
    QString m_text;
    QString m_prompt;
    QString m_tooltip;
    QList<QKeySequence> m_keys;
};

const CCommandText& CommandText(int id);

// One action per command, made on first use and shared by every menu, button and shortcut that
// shows the command; each carries its identifier as data. An action runs its command through
// `run` once per trigger, however many menus hold it.
class CCommandActions
{
public:
    CCommandActions(QObject* owner, std::function<void(int)> run)
        : m_owner(owner), m_run(std::move(run))
    {
    }
    QAction* Action(int id);
    const QHash<int, QAction*>& All() const { return m_actions; }

private:
    QObject* m_owner;
    std::function<void(int)> m_run;
    QHash<int, QAction*> m_actions;
};

} // namespace clipvane
