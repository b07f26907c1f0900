// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/MediaDownloadManager.h"
#include "ui/DownloadListModel.h"
#include "ui/QtDispatcher.h"
#include "ui/WindowPrompts.h"

#include <QTableView>
#include <QWidget>
#include <memory>

namespace clipvane
{

class CDesktop;
class CDownloadRowDelegate;
class COptionsBar;

// The list of downloads: the options bar above a list whose rows are the manager's tasks, and
// every command that acts on selected downloads or on all of them. It owns the download manager
// for its whole life: it opens it on first show and closes it (interrupting and saving) when
// it is destroyed.
class CDownloadView : public QWidget, public CCompletionActions
{
    Q_OBJECT

public:
    CDownloadView(CMediaSourceFinder& finder, CAppFolders folders, const QString& listFile,
                  CDesktop& desktop, QWidget* parent = nullptr);
    ~CDownloadView() override;

    // The first update: loads the list and starts the scheduler.
    void Open();
    CMediaDownloadManager& Manager() { return *m_manager; }
    CWindowPrompts& Prompts() { return m_prompts; }
    CDownloadListModel& Model() { return m_model; }
    QTableView& List() { return *m_list; }
    COptionsBar& OptionsBar() { return *m_optionsBar; }
    // The program's folders, with the stored "AppFolder" when there is one.
    const CAppFolders& Folders() const { return m_folders; }

    // The commands of the list (see Commands.h).
    static bool IsListCommand(int id);
    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;
    void RunCommand(int id);

    // Adds the text's inputs as downloads to the options bar's folder and starts them when
    // asked; answers how many were added. A `phraseType` other than 0 is the input kind the
    // command already knows (page source, an address, a video ID).
    int AddText(const QString& text, bool start, int32_t phraseType = 0);
    // Whether downloads may go to `folder`: it exists, or the program proposed it (the videos
    // folder, the default folder, a recent one), so that making it is expected.
    static bool IsKnownFolder(const QString& folder);
    // Adds the addresses of dropped shortcut files and folders.
    int AddDroppedFiles(const QStringList& paths, bool recursive, bool start);

    void SetColumnShown(int column, bool shown);
    bool IsColumnShown(int column) const;
    // Selects one row and shows it.
    void SelectOnly(int row);

    // CCompletionActions
    void PowerOff() override;
    void Quit() override { emit QuitRequested(); }
    void PlayAllDestinationFiles() override;
    void OpenDestinationFolder(const CMediaDownloadTask& task) override;

signals:
    void QuitRequested();
    void SpeedChanged(qint64 bytesPerSecond);
    void StatusTextChanged(const QString& text);
    void CommandsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Says so when the settings name a cookies file that cannot be used.
    void WarnAboutCookiesFile();
    CMediaDownloadTask* FocusedTask() const;
    QList<CMediaDownloadTask*> SelectedTasks() const;
    void RunOnTask(CMediaDownloadTask& task, int id);
    void Play(const QList<CMediaDownloadTask*>& tasks, bool playerOnly);
    // The add path of every command: the text's inputs to `folder`; `remember` puts each
    // address and the folder into the recent lists.
    int AddText(const QString& text, bool start, int32_t phraseType, const QString& folder,
                bool remember);
    void PasteText(bool start, int32_t phraseType);
    // "Add URL..." and its siblings: the new-download dialog of the command.
    void AddWithDialog(int command);
    // "Properties...": the task takes the address and folder edited in its dialog.
    void EditTask(CMediaDownloadTask& task);
    void CopyCompletedFiles(const QList<CMediaDownloadTask*>& tasks);
    void ExportPlaylist();
    void LoadUrlList();
    void SaveUrlList();
    void RenameFocused();
    void ShowContextMenu(const QPoint& position);
    void OnDoubleClicked(const QModelIndex& index);
    void ApplyColumns();
    // The button under the pointer may have gone with a change of its row: its prompt goes too.
    void RecheckHover();
    void ToggleSetting(bool CAppSettings::*setting);
    void OnButtonClicked(int row, int command);

    CDesktop& m_desktop;
    CAppFolders m_folders;
    CDownloadListModel m_model;
    CQtDispatcher m_dispatcher;
    CWindowPrompts m_prompts;
    std::unique_ptr<CMediaDownloadManager> m_manager;
    COptionsBar* m_optionsBar;
    QTableView* m_list;
    CDownloadRowDelegate* m_delegate;
    bool m_opened = false;
    QPoint m_dragStart;
    int m_dragRow = -1;
};

} // namespace clipvane
