// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Commands.h"

#include "sources/ServiceAddresses.h"

#include <QAction>

namespace clipvane
{
namespace
{

// Builds the table once, when CommandText is first called. Each entry holds the menu text, the
// status-bar prompt, the tooltip and the keys. Only the ids assigned here get text; CommandText
// gives an empty entry for any other id.
QHash<int, CCommandText> MakeTexts()
{
    // Turns a brace list of key sequences into the QList that CCommandText holds, so an entry can
    // bind one key or several.
    const auto keys = [](std::initializer_list<QKeySequence> list) { return QList(list); };
    QHash<int, CCommandText> texts;
    // Only entries with a non-empty tooltip get it as written; where the tooltip is left empty,
    // Action shows the menu text as the tooltip.
    texts[kCmdStart] = {"Start", "Start/resume downloading", "Start/resume downloading (Ctrl+S)",
                        keys({QKeySequence("Ctrl+S")})};
    texts[kCmdPlayAll] = {"Play All Destination Files", "Play all completed files", {}, {}};
    texts[kCmdMainWindow] = {"Main Window", "Show or hide the main window", {}, {}};
    // With several keys, QAction::setShortcuts makes the first in the list the primary shortcut,
    // the one menus display; here that is Ctrl+N.
    texts[kCmdAddUrl] = {"Add URL...", "Add a video URL or ID to create a download",
                         "Add a video URL or ID to create a download (Ctrl+Insert)",
                         keys({QKeySequence("Ctrl+N"), QKeySequence("Ctrl+Ins")})};
    texts[kCmdRemove] = {"Remove", "Remove selected items from the list",
                         "Remove selected items (Delete)", keys({QKeySequence::Delete})};
    texts[kCmdPlay] = {"Play Destination File", "Play downloaded video", {}, {}};
    texts[kCmdProperties] = {"Properties...", "Edit the download", {}, {}};
    texts[kCmdCopyUrl] = {"Copy URL", "Copy the video URL to the clipboard", {}, {}};
    texts[kCmdAutoRemoveCompleted] = {"Automatically remove completed item",
                                      "Remove each download from the list once it completes",
                                      {},
                                      {}};
    texts[kCmdRename] = {"Rename Destination File", "Rename destination file",
                         "Rename destination file (F2)", keys({QKeySequence(Qt::Key_F2)})};
    texts[kCmdAutoPlayAll] = {"Automatically play destination files when all completed",
                              "Play the downloaded files when every download has completed",
                              {},
                              {}};
    texts[kCmdAutoOpenFolder] = {"Automatically open destination folder when all completed",
                                 "Open the destination folder when every download has completed",
                                 {},
                                 {}};
    texts[kCmdStop] = {"Stop", "Stop downloading and clear the cache", {}, {}};
    texts[kCmdAutoQuitApp] = {"Automatically close this window when all completed",
                              "Save the list and close the program when every download has "
                              "completed",
                              {},
                              {}};
    texts[kCmdShowDropBox] = {"Show Drop Box", "Show or hide the drop box", {}, {}};
    texts[kCmdSettings] = {"Settings...", "Change the settings", {}, {}};
    texts[kCmdCopyFileName] = {
        "Copy Destination File Name", "Copy the destination file name to the clipboard", {}, {}};
    texts[kCmdEmailUs] = {"Email Us", "Write to us", {}, {}};
    texts[kCmdRemoveFailed] = {"Remove Failed", "Remove all failed items from the list", {}, {}};
    texts[kCmdRemoveCompleted] = {"Remove Completed", "Remove all completed items from the list",
                                  "Remove all completed items (Ctrl+Delete)",
                                  keys({QKeySequence("Ctrl+Del")})};
    texts[kCmdVisitWebSite] = {"Visit Web Site", "Visit our web site", {}, {}};
    texts[kCmdOpenWebPage] = {"Open Web Page", "Open this web page with your web browser", {}, {}};
    texts[kCmdStopAll] = {"Stop All", "Stop all downloads", {}, {}};
    texts[kCmdRemoveAll] = {"Remove All", "Remove all items from the list", {}, {}};
    texts[kCmdShowTrayIcon] = {"Show Tray Icon", "Show or remove the tray icon", {}, {}};
    texts[kCmdStartAll] = {"Start All", "Start/resume all downloads", {}, {}};
    texts[kCmdRedownload] = {"Redownload this video from the beginning",
                             "Redownload this video from the beginning",
                             {},
                             {}};
    texts[kCmdOpenFolder] = {"Open Destination Folder", "Show destination file in folder", {}, {}};
    texts[kCmdPreview] = {"Preview incomplete video", "Preview incomplete video", {}, {}};
    texts[kCmdRestart] = {
        "Restart", "Find the source again and download from the beginning", {}, {}};
    texts[kCmdLoadUrlList] = {"Load URL List", "Add the addresses of a text file", {}, {}};
    texts[kCmdPause] = {"Pause", "Pause downloading", "Pause downloading (Ctrl+P)",
                        keys({QKeySequence("Ctrl+P")})};
    texts[kCmdPauseAll] = {"Pause All", "Pause all downloads", {}, {}};
    // Paste binds two keys; the plain Insert key is the second, so menus show Ctrl+Shift+V.
    texts[kCmdPaste] = {"Paste URL", "Paste a video URL, ID, or page source to create a download",
                        "You can paste a video URL, ID, or page source (Ctrl+Shift+V)",
                        keys({QKeySequence("Ctrl+Shift+V"), QKeySequence(Qt::Key_Insert)})};
    texts[kCmdSaveUrlList] = {"Save URL List", "Write the addresses to a text file", {}, {}};
    texts[kCmdAddMultipleUrls] = {"Add Multiple URLs...", "Add several video URLs", {}, {}};
    texts[kCmdPasteAndStart] = {"Paste URL and Start Download",
                                "Paste a video URL, ID, or page source to create a download, and "
                                "start the download immediately",
                                "You can paste a video URL, ID, or page source (Ctrl+V)",
                                keys({QKeySequence("Ctrl+V")})};
    texts[kCmdPastePageSourceAndStart] = {
        "Paste Page Source", "Paste the source of a video page and start", {}, {}};
    texts[kCmdPastePageSource] = {"Paste Page Source", "Paste the source of a video page", {}, {}};
    // These two have no menu text, so their prompt and tooltip are given explicitly; an empty
    // tooltip would fall back to the empty menu text.
    texts[kCmdMainMenu] = {{}, "Main menu", "Main menu", {}};
    texts[kCmdMoreCommands] = {{}, "More commands", "More commands", {}};
    texts[kCmdShowOptionsBar] = {"Show Options Bar", "Show or hide the options bar", {}, {}};
    texts[kCmdAddPageSource] = {"Add Page Source...", "Add the source of a video page", {}, {}};
    // The table is built only once, so the environment is read for this text a single time; later
    // changes to the service address do not reach the menu text.
    texts[kCmdVideoUrlExample] = {"Video URL Example: " + ExampleVideoUrl(),
                                  "Download the example video by its address",
                                  {},
                                  {}};
    // The QString wrapper is needed because adding two const char* pointers does not concatenate
    // them.
    texts[kCmdVideoIdExample] = {QString("Video ID Example: ") + kExampleVideoId,
                                 "Download the example video by its ID",
                                 {},
                                 {}};
    texts[kCmdPowerOffWhenDone] = {"Automatically shutdown this computer when all completed",
                                   "Power the computer off when every download has completed",
                                   {},
                                   {}};
    texts[kCmdCheckForUpdates] = {"Check for Updates...", "Look for a newer version", {}, {}};
    texts[kCmdAccelerate] = {"Accelerate", "Download with several connections at once", {}, {}};
    // The seven names map in order onto kCmdColumnFirst to kCmdColumnLast: column 0 becomes 33001
    // "Cover" and column 6 becomes 33007 "Status". The loop bound, the array length and the id
    // range must stay equal.
    const char* const columns[] = {"Cover",    "Video URL", "File Name", "Resolution",
                                   "Duration", "Size",      "Status"};
    for (int column = 0; column < 7; ++column)
    {
        texts[kCmdColumnFirst + column] = {columns[column], "Show or hide this column", {}, {}};
    }
    texts[kCmdTermsOfUse] = {"Terms Of Use", "Read the terms of use", {}, {}};
    texts[kCmdCopyErrorText] = {
        "Copy Error Text", "Copy why the download failed to the clipboard", {}, {}};
    // Select All has a key but no tooltip, so its tooltip becomes "Select All" and does not name
    // the key.
    texts[kCmdSelectAll] = {
        "Select All", "Select every download", {}, keys({QKeySequence("Ctrl+A")})};
    texts[kCmdAbout] = {"About...", "About Clipvane", {}, {}};
    texts[kCmdExit] = {"Exit", "Close Clipvane", {}, {}};
    texts[kCmdShowStatusBar] = {"Show Status Bar", "Show or hide the status bar", {}, {}};
    return texts;
}

} // namespace

// Reads the service addresses on every call and appends the fixed path and the example id to the
// base. A base of B gives B/@tiktok/video/6862843168354766082.
QString ExampleVideoUrl()
{
    const CServiceAddresses addresses = CServiceAddresses::FromEnvironment();
    return QString::fromStdString(addresses.m_base) + "/@tiktok/video/" + kExampleVideoId;
}

// Both statics are built on first use, and C++ makes that initialisation thread-safe. An unknown
// id returns a reference to the shared empty entry, so callers always get a reference that lives
// for the whole program.
const CCommandText& CommandText(int id)
{
    static const QHash<int, CCommandText> texts = MakeTexts();
    static const CCommandText none;
    const auto found = texts.find(id);
    return found != texts.end() ? *found : none;
}

// Makes actions lazily and caches them by id, so every later call for the same id returns the same
// pointer. One QAction can then sit in several menus and toolbars at once.
QAction* CCommandActions::Action(int id)
{
    // QHash::value gives nullptr for an id not yet cached, which falls through to making the
    // action.
    if (QAction* existing = m_actions.value(id))
    {
        return existing;
    }
    const CCommandText& text = CommandText(id);
    // The owner parents the action, so it is deleted along with the owner; m_actions only holds
    // the pointers and does not own them.
    auto* action = new QAction(text.m_text, m_owner);
    // Storing the id as data lets code holding only the QAction find out which command it stands
    // for.
    action->setData(id);
    action->setStatusTip(text.m_prompt);
    // Shows the explicit tooltip when one exists, and otherwise the menu text.
    action->setToolTip(text.m_tooltip.isEmpty() ? text.m_text : text.m_tooltip);
    // An empty key list leaves the action without any shortcut.
    action->setShortcuts(text.m_keys);
    // The keys fire only while the window that holds the action is the active window.
    action->setShortcutContext(Qt::WindowShortcut);
    // Menus re-emit their actions' triggers; only the action's own signal runs the command.
    QObject::connect(action, &QAction::triggered, m_owner, [this, id] { m_run(id); });
    // Cached only after it is fully set up, so a later lookup never returns a half-made action.
    m_actions.insert(id, action);
    return action;
}

} // namespace clipvane
