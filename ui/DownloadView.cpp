// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DownloadView.h"

#include "app/AppFolders.h"
#include "base/TextUtils.h"
#include "engine/DownloadRequests.h"
#include "engine/FeedbackMail.h"
#include "engine/TaskFiles.h"
#include "media/PlaylistFile.h"
#include "media/UrlListFile.h"
#include "net/CookieFile.h"
#include "sources/MediaSourceSearch.h"
#include "ui/Commands.h"
#include "ui/Desktop.h"
#include "ui/DownloadDlg.h"
#include "ui/DownloadRowDelegate.h"
#include "ui/OptionsBar.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <filesystem>

namespace clipvane
{
namespace
{

// The state flag of a found source and of a prepared destination.
constexpr uint32_t kSourceFoundFlag = 0x1;
// Tested against a task's m_stateFlags by IsCommandEnabled: Open Folder is offered only once this
// bit is set for the focused task.
constexpr uint32_t kDestinationPreparedFlag = 0x8;
// Manhattan distance, in viewport pixels, that the pointer must travel with the left button held
// after a press on a row before a row drag begins; for example 2 right and 2 down gives 4, which
// starts it, while 3 right gives 3, which does not.
constexpr int kDragDistance = 4;

// Queued is judged by the main state alone; IsCommandEnabled and RunOnTask treat such a task as
// one that can be paused and stopped but not started again.
bool IsQueued(const CMediaDownloadTask& task)
{
    return task.m_mainState == kMainStateQueued;
}

// A paused task counts as finished with the paused result, so Stop stays enabled for it, and Start
// does too because it is neither completed, queued nor active.
bool IsPaused(const CMediaDownloadTask& task)
{
    return task.IsFinished() && task.m_result == kResultPaused;
}

// The commands that switch a setting on and off.
struct CSettingToggle
{
    // The command ID that flips the setting, looked up by ToggleOf.
    int m_command;
    // Pointer to the bool member of the settings: IsCommandChecked reads it through the current
    // settings and ToggleSetting flips it inside UpdateAppSettings.
    bool CAppSettings::*m_setting;
};
// Shared by IsCommandChecked and by the default branch of RunCommand, so a command listed here
// needs no case of its own in either switch.
constexpr CSettingToggle kSettingToggles[] = {
    {kCmdAccelerate, &CAppSettings::m_accelerate},
    {kCmdAutoRemoveCompleted, &CAppSettings::m_autoRemoveCompleted},
    {kCmdAutoPlayAll, &CAppSettings::m_autoPlayAll},
    {kCmdAutoOpenFolder, &CAppSettings::m_autoOpenFolder},
    {kCmdAutoQuitApp, &CAppSettings::m_autoQuitApp},
};

// Linear search over the small static table; the returned pointer points into that table, so it
// stays valid, and nullptr means the command is no setting toggle.
const CSettingToggle* ToggleOf(int command)
{
    for (const CSettingToggle& toggle : kSettingToggles)
    {
        if (toggle.m_command == command)
        {
            return &toggle;
        }
    }
    return nullptr;
}

// The column's bit in the "Columns" setting (the state column is always shown).
int ColumnBit(int column)
{
    // The column index is the bit position: column 3 gives 1 << 3 = 8, so that column is shown
    // when bit 8 of m_columns is set.
    return 1 << column;
}

} // namespace

// Builds the manager from a setup that wires in the dispatcher, the prompts, the source finder and
// this view as the action target, then links model and manager both ways; the destructor undoes
// the client link.
CDownloadView::CDownloadView(CMediaSourceFinder& finder, CAppFolders folders,
                             const QString& listFile, CDesktop& desktop, QWidget* parent)
    : QWidget(parent), m_desktop(desktop), m_folders(folders), m_model(this), m_dispatcher(this),
      m_prompts(this), m_optionsBar(new COptionsBar(desktop, this)), m_list(new QTableView(this)),
      m_delegate(new CDownloadRowDelegate(this))
{
    CDownloadManagerSetup setup;
    setup.m_dispatcher = &m_dispatcher;
    setup.m_prompts = &m_prompts;
    setup.m_finder = &finder;
    setup.m_actions = this;
    // Moving the parameter is harmless to m_folders: member initializers have already copied
    // folders into m_folders before the constructor body runs.
    setup.m_folders = std::move(folders);
    setup.m_listFile = listFile.toStdString();
    m_manager = std::make_unique<CMediaDownloadManager>(setup);
    m_model.SetManager(m_manager.get());
    m_manager->SetClient(&m_model);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_optionsBar);
    layout->addWidget(m_list, 1);
    // The options bar's visibility is taken from the settings once here.
    m_optionsBar->setVisible(AppSettings()->m_optionsBar);

    m_list->setModel(&m_model);
    // The delegate both paints the rows and reports clicks on the buttons it draws, which arrive
    // in OnButtonClicked.
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setShowGrid(false);
    // Mouse tracking makes the viewport send MouseMove with no button held, which eventFilter
    // needs to follow the hot row and the hover prompt.
    m_list->setMouseTracking(true);
    m_list->setWordWrap(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // No click or key opens an editor by itself; renaming starts only through RenameFocused
    // calling edit().
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalHeader()->hide();
    // Rows keep one fixed height, which ApplyColumns sets as the default section size from
    // RowHeight.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->horizontalHeader()->setSectionsClickable(true);
    m_list->horizontalHeader()->setHighlightSections(false);
    m_list->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The last column (the status, whose reasons can be long) takes the spare width.
    m_list->horizontalHeader()->setStretchLastSection(true);
    // The viewport's filter gets the mouse events for hover, dragging and double clicks on empty
    // space.
    m_list->viewport()->installEventFilter(this);
    // The list's own filter gets the key presses, where Delete is turned into commands.
    m_list->installEventFilter(this);
    m_list->setSortingEnabled(false); // sorting by header clicks, done below, keeps it stable
    // Runs after setModel so the header has its sections to hide and size.
    ApplyColumns();

    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column)
            {
                // Clicking the sorted column flips the order; clicking another column keeps the
                // current order; with no sort yet (SortColumn below 0) the order starts ascending.
                // For example, sorted ascending by column 2, a click on column 2 gives descending.
                const bool same = m_model.SortColumn() == column;
                Qt::SortOrder order = m_model.SortOrder();
                if (same)
                {
                    order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
                }
                else if (m_model.SortColumn() < 0)
                {
                    order = Qt::AscendingOrder;
                }
                m_model.sort(column, order);
                // The view's own sorting is off, so the indicator is shown and moved by hand, and
                // only after the first click.
                m_list->horizontalHeader()->setSortIndicatorShown(true);
                m_list->horizontalHeader()->setSortIndicator(column, order);
            });
    // Only the widths of columns from the URL column up to the one before the last are kept in the
    // settings.
    connect(m_list->horizontalHeader(), &QHeaderView::sectionResized, this,
            [](int column, int, int width)
            {
                // Hiding a column sizes it 0: a hidden column keeps its last width. The last
                // column's width follows the window's.
                if (column >= kListColumnUrl && column < kListColumnCount - 1 && width > 0)
                {
                    // Widths are stored from the URL column on, so m_columnWidths[0] belongs to
                    // kListColumnUrl and the index is column - kListColumnUrl.
                    UpdateAppSettings(
                        [column, width](CAppSettings& settings) {
                            settings.m_columnWidths[static_cast<size_t>(column - kListColumnUrl)] =
                                width;
                        });
                }
            });
    connect(
        m_list->horizontalHeader(), &QWidget::customContextMenuRequested, this,
        [this](const QPoint& position)
        {
            QMenu menu(this);
            // The menu starts at the cover column, so the state column is never offered; column c
            // uses command kCmdColumnFirst + c - 1, the inverse of the id - kCmdColumnFirst + 1
            // used by IsCommandChecked and RunCommand.
            for (int column = kListColumnCover; column < kListColumnCount; ++column)
            {
                QAction* action = menu.addAction(CommandText(kCmdColumnFirst + column - 1).m_text);
                action->setCheckable(true);
                action->setChecked(IsColumnShown(column));
                // File Name and Status are listed checked but greyed, since IsColumnShown reports
                // them shown whatever the setting holds.
                action->setEnabled(column != kListColumnFileName && column != kListColumnStatus);
                connect(action, &QAction::triggered, this,
                        [this, column](bool on) { SetColumnShown(column, on); });
            }
            // exec is modal and the menu lives on the stack, so its actions and their connections
            // go when this lambda returns.
            menu.exec(m_list->horizontalHeader()->mapToGlobal(position));
        });
    connect(m_list, &QWidget::customContextMenuRequested, this, &CDownloadView::ShowContextMenu);
    connect(m_list, &QAbstractItemView::doubleClicked, this, &CDownloadView::OnDoubleClicked);
    connect(m_delegate, &CDownloadRowDelegate::ButtonClicked, this,
            &CDownloadView::OnButtonClicked);
    // A row that changes may take its button from under the pointer.
    connect(&m_model, &QAbstractItemModel::dataChanged, this, &CDownloadView::RecheckHover);
    // An empty hover text, sent when the pointer leaves a button, puts "Ready" back on the status
    // bar.
    connect(m_delegate, &CDownloadRowDelegate::HoverTextChanged, this,
            [this](const QString& text)
            { emit StatusTextChanged(text.isEmpty() ? "Ready" : text); });
    connect(&m_model, &CDownloadListModel::SpeedChanged, this, &CDownloadView::SpeedChanged);
    connect(&m_model, &CDownloadListModel::RenameFailed, this,
            [this](const QString& name) {
                QMessageBox::warning(this, "Clipvane",
                                     "The file could not be renamed to \"" + name + "\".");
            });
    // Both task state changes and selection changes can change which commands are enabled, so each
    // asks the window to refresh them.
    connect(&m_model, &CDownloadListModel::TaskStateChanged, this, &CDownloadView::CommandsChanged);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CDownloadView::CommandsChanged);
}

CDownloadView::~CDownloadView()
{
    m_prompts.Abandon(); // a download waiting for an answer must end before it is waited for
    m_manager->Close();  // interrupts, stops the scheduler, saves the list
    // Clears the manager's link to the model, which the manager was given in the constructor.
    m_manager->SetClient(nullptr);
}

void CDownloadView::Open()
{
    // Open runs once; m_opened is set before the attempt, so a failed open is not tried again
    // either.
    if (m_opened)
    {
        return;
    }
    m_opened = true;
    // A nonzero result means the list was not opened; an empty problem text is then reported as
    // the list being held by another Clipvane program.
    if (m_manager->Open() != 0)
    {
        const std::string& problem = m_manager->OpenProblem();
        const QString told =
            problem.empty()
                ? QString("The download list is in use by another Clipvane program.")
                : "The download list cannot be used: " + QString::fromStdString(problem) + ".";
        // Queued so that the box appears after the window is shown, as with the other messages
        // below.
        QMetaObject::invokeMethod(
            this,
            [this, told] {
                QMessageBox::warning(this, "Clipvane",
                                     told + " Downloads added here are not kept.");
            },
            Qt::QueuedConnection);
        return;
    }
    // Reached only when the list opened, so a failing list shows its own message without the
    // cookies check.
    WarnAboutCookiesFile();
    if (const std::string& kept = m_manager->UnreadableListKeptAs(); !kept.empty())
    {
        // Queued: the window is not shown yet when the list is opened.
        QMetaObject::invokeMethod(
            this,
            [this, kept = QString::fromStdString(kept)]
            {
                QMessageBox::warning(this, "Clipvane",
                                     "The download list could not be read. It was kept as\n" +
                                         kept + "\nand a new list was started.");
            },
            Qt::QueuedConnection);
    }
}

void CDownloadView::WarnAboutCookiesFile()
{
    // A copy of the path is taken, so it does not depend on the settings object once the call
    // returns.
    const std::string file = AppSettings()->m_cookiesFile;
    if (file.empty())
    {
        return;
    }
    // An empty m_error from CheckCookieFile means the file passed its checks and nothing is shown.
    const std::string error = CheckCookieFile(file).m_error;
    if (error.empty())
    {
        return;
    }
    // Queued, like the list's own messages: the window is not shown yet.
    QMetaObject::invokeMethod(
        this,
        [this, error = QString::fromStdString(WithoutControls(error))]
        {
            // The first letter is upper-cased and a period added: an error "cannot read file"
            // becomes "Cannot read file."
            QMessageBox::warning(this, "Clipvane",
                                 error.left(1).toUpper() + error.mid(1) +
                                     ".\n\nDownloads fail until the file is fixed, or until the "
                                     "cookies file is cleared on the \"Downloads\" page of "
                                     "Settings.");
        },
        Qt::QueuedConnection);
}

// ---- Columns

bool CDownloadView::IsColumnShown(int column) const
{
    // State, File Name and Status are reported shown whatever the bits say; every other column
    // follows its bit in m_columns.
    return column == kListColumnState || column == kListColumnFileName ||
           column == kListColumnStatus || (AppSettings()->m_columns & ColumnBit(column)) != 0;
}

void CDownloadView::SetColumnShown(int column, bool shown)
{
    // The same three columns cannot be hidden or shown by command, and indexes outside the
    // columns, negative ones included, are ignored.
    if (column <= kListColumnState || column == kListColumnFileName ||
        column == kListColumnStatus || column >= kListColumnCount)
    {
        return;
    }
    UpdateAppSettings(
        [column, shown](CAppSettings& settings)
        {
            // Sets the column's bit when shown, clears it otherwise; the other bits are kept.
            settings.m_columns = shown ? settings.m_columns | ColumnBit(column)
                                       : settings.m_columns & ~ColumnBit(column);
        });
    // The new setting is applied to the view, and the window refreshes the checked state of the
    // column commands.
    ApplyColumns();
    emit CommandsChanged();
}

void CDownloadView::ApplyColumns()
{
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    QHeaderView* header = m_list->horizontalHeader();
    for (int column = 0; column < kListColumnCount; ++column)
    {
        // Hides or shows every column, the fixed ones included, from IsColumnShown.
        m_list->setColumnHidden(column, !IsColumnShown(column));
    }
    // The state and cover columns take widths from the settings and cannot be resized by the user.
    header->resizeSection(kListColumnState, settings->m_firstColumnWidth);
    header->setSectionResizeMode(kListColumnState, QHeaderView::Fixed);
    header->resizeSection(kListColumnCover, settings->m_coverWidth + 2);
    header->setSectionResizeMode(kListColumnCover, QHeaderView::Fixed);
    for (int column = kListColumnUrl; column < kListColumnCount; ++column)
    {
        // The stored width is applied even to hidden columns, so a column shown again comes back
        // at its last width.
        int width = settings->m_columnWidths[static_cast<size_t>(column - kListColumnUrl)];
        if (column == kListColumnFileName)
        {
            // The File Name column is never narrower than what a completed row's buttons need at
            // the current font.
            width = std::max(width, CDownloadRowDelegate::FileNameColumnMinimum(fontMetrics()));
        }
        header->resizeSection(column, width);
    }
    const bool cover = IsColumnShown(kListColumnCover);
    m_delegate->SetCoverShown(cover);
    // A hidden Duration or Size column moves its text onto the cover.
    m_delegate->SetLabelsOnCover(!IsColumnShown(kListColumnDuration),
                                 !IsColumnShown(kListColumnSize));
    // The row height follows whether the cover column is shown and how tall covers are.
    m_list->verticalHeader()->setDefaultSectionSize(
        CDownloadRowDelegate::RowHeight(cover, settings->m_coverHeight));
    // The delegate's flags changed without any model change, so the viewport is repainted by hand.
    m_list->viewport()->update();
}

// ---- Adding downloads

int CDownloadView::AddText(const QString& text, bool start, int32_t phraseType)
{
    const QString folder = m_optionsBar->Folder();
    // The folder is checked once for the whole text, before any task is made.
    if (!IsKnownFolder(folder))
    {
        // A folder made from stray text (a paste that went into the box) is never created.
        QMessageBox::warning(this, "Clipvane",
                             QString("The download folder \"%1\" does not exist.\n\nChoose a "
                                     "folder with \"...\", or create it first.")
                                 .arg(folder));
        // Nothing was added, so the caller gets 0.
        return 0;
    }
    // Pastes and drops pass false, so they leave the recent addresses and folders unchanged; only
    // dialog additions pass true.
    return AddText(text, start, phraseType, folder, false);
}

bool CDownloadView::IsKnownFolder(const QString& folder)
{
    // An empty folder counts as known, and so does any existing directory.
    if (folder.isEmpty() || QFileInfo(folder).isDir())
    {
        return true;
    }
    // Folders the program proposes are made when the first download needs them.
    const std::string path = folder.toStdString();
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    const auto& recent = settings->m_recentFolders.Entries();
    // Otherwise the folder must match, as an exact string, the user's videos folder, the default
    // folder or one of the recent folders.
    return path == CAppFolders::UserVideosFolder() || path == settings->m_defaultFolder ||
           std::find(recent.begin(), recent.end(), path) != recent.end();
}

int CDownloadView::AddText(const QString& text, bool start, int32_t phraseType,
                           const QString& folder, bool remember)
{
    int added = 0;
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    // Text known to be page source is one download, whatever it holds.
    const std::vector<std::string> inputs =
        phraseType == kPhrasePageSource
            ? std::vector<std::string>{std::string(TrimWhiteSpace(text.toStdString()))}
            : SplitDownloadText(text.toStdString());
    for (const std::string& input : inputs)
    {
        CDownloadRequest request;
        request.m_phrase = input;
        request.m_phraseType = phraseType;
        request.m_folder = folder.toStdString();
        // MakeDownloadTask gives no task for an input it rejects; such inputs are skipped and not
        // counted.
        auto task = MakeDownloadTask(request, *settings);
        if (!task)
        {
            continue;
        }
        // AddTask returns the new task's index, and Task gives a reference to it.
        CMediaDownloadTask& addedTask = m_manager->Task(m_manager->AddTask(std::move(task)));
        // Each added task is selected in turn, so after several the last one stays selected and in
        // view.
        SelectOnly(m_model.RowOf(addedTask));
        if (remember)
        {
            const CTaskOptions& options = addedTask.m_options;
            // The settings are updated once per added task, from the task's own options rather
            // than the raw input.
            UpdateAppSettings(
                [&options](CAppSettings& changed)
                {
                    // A page's source is no address to offer again.
                    if (options.m_phraseType != kPhrasePageSource)
                    {
                        changed.AddRecentUrl(options.m_phrase);
                    }
                    changed.AddRecentFolder(options.m_folder);
                });
        }
        if (start)
        {
            // Starting comes after adding and selecting, so the row is already in the list.
            m_manager->StartTask(addedTask);
        }
        ++added;
    }
    if (added > 0)
    {
        // One save request for the whole batch, and none when nothing was added.
        m_manager->RequestSave();
    }
    return added;
}

int CDownloadView::AddDroppedFiles(const QStringList& paths, bool recursive, bool start)
{
    std::vector<std::string> files;
    for (const QString& path : paths)
    {
        files.push_back(path.toStdString());
    }
    QStringList urls;
    // CollectShortcutUrls reads the given files, descending into folders when recursive is set,
    // and yields the addresses they hold.
    for (const std::string& url : CollectShortcutUrls(files, recursive))
    {
        urls << QString::fromStdString(url);
    }
    // The addresses are joined into one text, so the folder check and its warning run once for the
    // whole drop.
    return urls.isEmpty() ? 0 : AddText(urls.join('\n'), start);
}

void CDownloadView::AddWithDialog(int command)
{
    const std::unique_ptr<CDownloadDlg> dialog = CDownloadDlg::ForCommand(command, m_desktop, this);
    const int result = dialog->exec();
    // Any other result leaves the list unchanged.
    if (result == kDownloadDlgNow || result == kDownloadDlgLater)
    {
        // Dialog additions pass true, so their address and folder go into the recent lists.
        AddText(dialog->Input(), result == kDownloadDlgNow, dialog->InputKind(), dialog->Folder(),
                true);
    }
}

void CDownloadView::EditTask(CMediaDownloadTask& task)
{
    const std::unique_ptr<CDownloadDlg> dialog = CDownloadDlg::ForTask(task, m_desktop, this);
    // The list goes on while the dialog is open: the task may be removed meanwhile.
    bool removed = false;
    // The lambda captures task and removed by reference; that is fine only because the connection
    // is dropped before this function returns.
    const QMetaObject::Connection rowsGo =
        connect(&m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [&](const QModelIndex&, int first, int last)
                {
                    // During rowsAboutToBeRemoved the task still has its row: a task at row 5 with
                    // rows 3 to 6 going sets removed.
                    const int row = m_model.RowOf(task);
                    removed = removed || (row >= first && row <= last);
                });
    const int result = dialog->exec();
    disconnect(rowsGo);
    // Even without a removal signal, a task no longer in the model leaves the options unchanged.
    if (result != kDownloadDlgOk || removed || m_model.RowOf(task) < 0)
    {
        return;
    }
    // A running download reads its options on its own thread; they change only while it rests.
    if (task.IsThreadRunning())
    {
        // Nothing from the dialog is applied when the task's thread runs, and the user is told to
        // pause first.
        QMessageBox::information(this, "Clipvane",
                                 "This download is running. Pause it before changing its "
                                 "address or folder.");
        return;
    }
    CTaskOptions& options = task.m_options;
    const std::string phrase = dialog->Input().trimmed().toStdString();
    // The kind is worked out again only when the phrase changed and is not page source; page
    // source stays page source whatever the new text.
    if (phrase != options.m_phrase && options.m_phraseType != kPhrasePageSource)
    {
        options.m_phraseType = ClassifyPhrase(phrase); // an address may have become an ID
    }
    // The task's option flags are cleared whenever the dialog's changes are applied.
    options.m_flags = 0;
    options.m_phrase = phrase;
    options.m_folder = dialog->Folder().toStdString();
    // The model is told so the row is repainted, then the list is saved.
    m_model.OnTaskChanged(task, 0);
    m_manager->RequestSave();
}

void CDownloadView::PasteText(bool start, int32_t phraseType)
{
    const QString text = m_desktop.ClipboardText();
    // Text of white space only counts as empty too.
    if (text.trimmed().isEmpty())
    {
        QMessageBox::information(this, "Clipvane", "The clipboard is empty.");
        return;
    }
    AddText(text, start, phraseType);
}

// ---- Commands

void CDownloadView::SelectOnly(int row)
{
    // Uses column 0 with the Rows flag to select the whole row; setCurrentIndex also moves the
    // current index there.
    const QModelIndex index = m_model.index(row, 0);
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    m_list->scrollTo(index);
}

CMediaDownloadTask* CDownloadView::FocusedTask() const
{
    // selectedRows gives one index per fully selected row.
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty())
    {
        return nullptr;
    }
    // The focused task is that of the topmost selected row, not of the current index.
    int first = rows.front().row();
    for (const QModelIndex& index : rows)
    {
        first = std::min(first, index.row());
    }
    // TaskAt may give nullptr, and then no command that needs a task is enabled.
    return m_model.TaskAt(first);
}

QList<CMediaDownloadTask*> CDownloadView::SelectedTasks() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
    {
        rows << index.row();
    }
    // Sorted so that multi-row commands act on tasks in list order, whatever order they were
    // selected in.
    std::sort(rows.begin(), rows.end());
    QList<CMediaDownloadTask*> tasks;
    for (const int row : rows)
    {
        // Rows without a task are left out.
        if (CMediaDownloadTask* task = m_model.TaskAt(row))
        {
            tasks << task;
        }
    }
    return tasks;
}

// The commands this view answers for; everything in the column command range counts, both ends
// included.
bool CDownloadView::IsListCommand(int id)
{
    switch (id)
    {
    case kCmdStart:
    case kCmdRestart:
    case kCmdRedownload:
    case kCmdPause:
    case kCmdStop:
    case kCmdRemove:
    case kCmdStartAll:
    case kCmdPauseAll:
    case kCmdStopAll:
    case kCmdRemoveCompleted:
    case kCmdRemoveFailed:
    case kCmdRemoveAll:
    case kCmdSelectAll:
    case kCmdPlay:
    case kCmdPlayAll:
    case kCmdPreview:
    case kCmdOpenFolder:
    case kCmdRename:
    case kCmdCopyFileName:
    case kCmdCopyUrl:
    case kCmdCopyErrorText:
    case kCmdOpenWebPage:
    case kCmdProperties:
    case kCmdCopyFilesTo:
    case kCmdCopyAllFilesTo:
    case kCmdExportPlaylist:
    case kCmdLoadUrlList:
    case kCmdSaveUrlList:
    case kCmdPaste:
    case kCmdPasteAndStart:
    case kCmdPastePageSource:
    case kCmdPastePageSourceAndStart:
    case kCmdPasteVariant1:
    case kCmdPasteVariant2:
    case kCmdPasteAndStartVariant1:
    case kCmdPasteAndStartVariant2:
    case kCmdVideoUrlExample:
    case kCmdVideoIdExample:
    case kCmdAddUrl:
    case kCmdAddMultipleUrls:
    case kCmdAddPageSource:
    case kCmdAccelerate:
    case kCmdAutoRemoveCompleted:
    case kCmdAutoPlayAll:
    case kCmdAutoOpenFolder:
    case kCmdAutoQuitApp:
    case kCmdPowerOffWhenDone:
        return true;
    default:
        return id >= kCmdColumnFirst && id <= kCmdColumnLast;
    }
}

bool CDownloadView::IsCommandEnabled(int id) const
{
    const CMediaDownloadTask* focused = FocusedTask();
    const CMediaDownloadManager& manager = *m_manager;
    // any stops at the first task that matches and gives false on an empty list.
    const auto any = [&](const auto& condition)
    {
        for (size_t index = 0; index < manager.Count(); ++index)
        {
            if (condition(manager.Task(index)))
            {
                return true;
            }
        }
        return false;
    };
    const bool empty = manager.Count() == 0;
    switch (id)
    {
    case kCmdStart:
        // Start needs a focused task that is not completed, not queued and not active, so a paused
        // or failed one can start again.
        return focused != nullptr && !focused->IsCompleted() && !IsQueued(*focused) &&
               !focused->IsActive();
    case kCmdRestart:
        // Restart needs a task that has left the new state, and not one that finished canceled.
        return focused != nullptr && focused->m_mainState != kMainStateNew &&
               !(focused->IsFinished() && focused->m_result == kResultCanceled);
    case kCmdRedownload:
        // Redownload needs the focused task's source to have been found, as the flag bit shows.
        return focused != nullptr && (focused->m_stateFlags & kSourceFoundFlag) != 0;
    case kCmdPause:
        return focused != nullptr && (IsQueued(*focused) || focused->IsActive());
    case kCmdStop:
        // Stop also applies to a paused task, which Pause does not.
        return focused != nullptr &&
               (IsQueued(*focused) || focused->IsActive() || IsPaused(*focused));
    case kCmdRemove:
    case kCmdCopyUrl:
    case kCmdProperties:
        return focused != nullptr;
    case kCmdCopyErrorText:
        // The error text can be copied only from a task that finished failed.
        return focused != nullptr && focused->IsFinished() && focused->m_result == kResultFailed;
    case kCmdStartAll:
        return any([](const CMediaDownloadTask& task)
                   { return !task.IsCompleted() && !IsQueued(task) && !task.IsActive(); });
    case kCmdPauseAll:
        return any([](const CMediaDownloadTask& task)
                   { return IsQueued(task) || task.IsActive(); });
    case kCmdStopAll:
        return any([](const CMediaDownloadTask& task)
                   { return IsQueued(task) || task.IsActive() || IsPaused(task); });
    case kCmdRemoveCompleted:
    case kCmdRemoveFailed:
    case kCmdRemoveAll:
    case kCmdSelectAll:
    case kCmdSaveUrlList:
        // These need at least one task in the list.
        return !empty;
    case kCmdPlay:
        return focused != nullptr && HasPlayableFile(*focused);
    case kCmdRename:
    case kCmdCopyFileName:
    case kCmdCopyFilesTo:
        return focused != nullptr && focused->IsCompleted();
    case kCmdPlayAll:
    case kCmdCopyAllFilesTo:
    case kCmdExportPlaylist:
        return any([](const CMediaDownloadTask& task) { return task.IsCompleted(); });
    case kCmdPreview:
        // Preview needs an active task with a preview file to open.
        return focused != nullptr && focused->IsActive() && !PreviewFile(*focused).empty();
    case kCmdOpenFolder:
        return focused != nullptr && (focused->m_stateFlags & kDestinationPreparedFlag) != 0;
    case kCmdOpenWebPage:
        return focused != nullptr && focused->m_options.m_phraseType == kPhraseAddress;
    // The File Name and Status column commands are disabled, matching their greyed entries in the
    // header menu.
    case kCmdColumnFirst + kListColumnFileName - 1:
    case kCmdColumnFirst + kListColumnStatus - 1:
        return false;
    default:
        // Other listed commands are enabled; anything the view does not handle is not.
        return IsListCommand(id);
    }
}

bool CDownloadView::IsCommandChecked(int id) const
{
    if (const CSettingToggle* toggle = ToggleOf(id))
    {
        // A toggle's checked state is read from the current settings through its member pointer.
        return (*AppSettings()).*(toggle->m_setting);
    }
    if (id == kCmdPowerOffWhenDone)
    {
        return m_manager->PowerOffWhenDone();
    }
    // Column commands map back to columns with id - kCmdColumnFirst + 1 and are checked when that
    // column is shown.
    return id >= kCmdColumnFirst && id <= kCmdColumnLast && IsColumnShown(id - kCmdColumnFirst + 1);
}

void CDownloadView::ToggleSetting(bool CAppSettings::*setting)
{
    // Flips the member inside UpdateAppSettings rather than on a copy the caller holds.
    UpdateAppSettings([setting](CAppSettings& settings)
                      { settings.*setting = !(settings.*setting); });
}

void CDownloadView::RunCommand(int id)
{
    // The cases below that use focused rely on this check, since each of them is enabled only when
    // a task is focused.
    if (!IsCommandEnabled(id))
    {
        return;
    }
    CMediaDownloadManager& manager = *m_manager;
    CMediaDownloadTask* focused = FocusedTask();
    switch (id)
    {
    case kCmdStart:
        manager.StartTask(*focused);
        break;
    case kCmdRestart:
        manager.RestartTask(*focused, 2);
        break;
    case kCmdRedownload:
        manager.RestartTask(*focused, 1);
        break;
    case kCmdPause:
        // Enablement was judged on the focused task, but every selected task is looked at; only
        // active or queued ones are paused.
        for (CMediaDownloadTask* task : SelectedTasks())
        {
            if (task->IsActive() || IsQueued(*task))
            {
                manager.PauseTask(*task);
            }
        }
        break;
    case kCmdStop:
        for (CMediaDownloadTask* task : SelectedTasks())
        {
            // Stop cancels every selected task, whatever its state.
            manager.CancelTask(*task);
        }
        break;
    case kCmdRemove:
    {
        // rowCount is the upper bound; the lowest selected row is found before removal changes the
        // selection.
        int first = m_model.rowCount();
        for (const QModelIndex& row : m_list->selectionModel()->selectedRows())
        {
            first = std::min(first, row.row());
        }
        for (CMediaDownloadTask* task : SelectedTasks())
        {
            manager.RemoveTask(*task);
        }
        // The row after the removed ones takes the selection, as in a file manager, so that a
        // second Delete goes on.
        if (m_model.rowCount() > 0)
        {
            // With 6 rows and rows 2 to 4 removed, 3 rows remain and min(2, 2) selects row 2, the
            // former row 5; removing the last rows selects the new last one.
            SelectOnly(std::min(first, m_model.rowCount() - 1));
        }
        break;
    }
    case kCmdStartAll:
        manager.StartAll();
        break;
    case kCmdPauseAll:
        manager.PauseAll();
        break;
    case kCmdStopAll:
        manager.CancelAll();
        break;
    case kCmdRemoveCompleted:
        manager.RemoveCompleted();
        break;
    case kCmdRemoveFailed:
        manager.RemoveFailed();
        break;
    case kCmdRemoveAll:
        // The wait cursor is shown only for removing every task, and restored right after.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        manager.RemoveAll();
        QApplication::restoreOverrideCursor();
        break;
    case kCmdSelectAll:
        m_list->selectAll();
        break;
    case kCmdPlay:
        // playerOnly is false, so without a usable player each file is opened on its own.
        Play(SelectedTasks(), false);
        break;
    case kCmdPlayAll:
        PlayAllDestinationFiles();
        break;
    case kCmdPreview:
        m_desktop.Open(QString::fromStdString(PreviewFile(*focused)));
        break;
    case kCmdOpenFolder:
        OpenDestinationFolder(*focused);
        break;
    case kCmdRename:
        RenameFocused();
        break;
    case kCmdCopyFileName:
        // Only the file's name goes to the clipboard, not its folder.
        m_desktop.SetClipboardText(
            QFileInfo(QString::fromStdString(focused->m_destination.m_file)).fileName());
        break;
    case kCmdCopyUrl:
        m_desktop.SetClipboardText(QString::fromStdString(focused->m_options.m_phrase));
        break;
    case kCmdCopyErrorText:
        m_desktop.SetClipboardText(QString::fromStdString(focused->FailureText()));
        break;
    case kCmdOpenWebPage:
        m_desktop.Open(QString::fromStdString(focused->m_options.m_phrase));
        break;
    case kCmdCopyFilesTo:
        CopyCompletedFiles(SelectedTasks());
        break;
    case kCmdCopyAllFilesTo:
    {
        // Completed tasks are gathered in list order, as Play All does.
        QList<CMediaDownloadTask*> completed;
        for (size_t index = 0; index < manager.Count(); ++index)
        {
            if (manager.Task(index).IsCompleted())
            {
                completed << &manager.Task(index);
            }
        }
        CopyCompletedFiles(completed);
        break;
    }
    case kCmdExportPlaylist:
        ExportPlaylist();
        break;
    case kCmdLoadUrlList:
        LoadUrlList();
        break;
    case kCmdSaveUrlList:
        SaveUrlList();
        break;
    case kCmdPaste:
    case kCmdPasteVariant1:
    case kCmdPasteVariant2:
        // All three paste variants add as plain pastes; they differ only in their command IDs.
        PasteText(false, 0);
        break;
    case kCmdPasteAndStart:
    case kCmdPasteAndStartVariant1:
    case kCmdPasteAndStartVariant2:
        PasteText(true, 0);
        break;
    case kCmdPastePageSource:
        PasteText(false, kPhrasePageSource);
        break;
    case kCmdPastePageSourceAndStart:
        PasteText(true, kPhrasePageSource);
        break;
    case kCmdVideoUrlExample:
        // The example address and ID are added and started at once.
        AddText(ExampleVideoUrl(), true, kPhraseAddress);
        break;
    case kCmdVideoIdExample:
        AddText(kExampleVideoId, true, kPhraseVideoId);
        break;
    case kCmdProperties:
        EditTask(*focused);
        break;
    case kCmdAddUrl:
    case kCmdAddMultipleUrls:
    case kCmdAddPageSource:
        AddWithDialog(id);
        break;
    case kCmdPowerOffWhenDone:
        // Power off when done is held by the manager, not in the settings toggles.
        manager.SetPowerOffWhenDone(!manager.PowerOffWhenDone());
        break;
    default:
        // Setting toggles and column commands have no cases of their own and are handled here.
        if (const CSettingToggle* toggle = ToggleOf(id))
        {
            ToggleSetting(toggle->m_setting);
        }
        else if (id >= kCmdColumnFirst && id <= kCmdColumnLast)
        {
            // The inverse of the mapping used to build the header menu.
            const int column = id - kCmdColumnFirst + 1;
            SetColumnShown(column, !IsColumnShown(column));
        }
        break;
    }
    // Every command run, including ones that change nothing, asks the window to refresh command
    // states.
    emit CommandsChanged();
}

void CDownloadView::OnButtonClicked(int row, int command)
{
    // The delegate reports a row number; with no task at that row the click is ignored.
    CMediaDownloadTask* task = m_model.TaskAt(row);
    if (task == nullptr)
    {
        return;
    }
    RunOnTask(*task, command);
}

void CDownloadView::RunOnTask(CMediaDownloadTask& task, int id)
{
    switch (id)
    {
    // The hot row's remove icon removes just that task, without asking.
    case CDownloadRowDelegate::kRemoveCommand:
        m_manager->RemoveTask(task);
        break;
    case kCmdPause:
        // A queued task's "Pause" starts it.
        IsQueued(task) ? void(m_manager->StartTask(task)) : m_manager->PauseTask(task);
        break;
    case kCmdStart:
        m_manager->StartTask(task);
        break;
    case kCmdPlay:
        Play({&task}, false);
        break;
    case kCmdPreview:
        if (const std::string file = PreviewFile(task); !file.empty())
        {
            m_desktop.Open(QString::fromStdString(file));
        }
        break;
    case kCmdOpenFolder:
        OpenDestinationFolder(task);
        break;
    case kCmdOpenWebPage:
        m_desktop.Open(QString::fromStdString(task.m_options.m_phrase));
        break;
    case kCmdEmailUs:
        // The link is built from the task's address and long error message; with no link nothing
        // is opened.
        if (const std::string link =
                FeedbackMailLink(task.m_options.m_phrase, task.LongErrorMessage());
            !link.empty())
        {
            m_desktop.Open(QString::fromStdString(link));
        }
        break;
    default:
        break;
    }
    emit CommandsChanged();
}

// ---- Files

void CDownloadView::Play(const QList<CMediaDownloadTask*>& tasks, bool playerOnly)
{
    QStringList files;
    for (const CMediaDownloadTask* task : tasks)
    {
        // Only tasks with a playable file that exists on disk are played.
        if (HasPlayableFile(*task) && DestinationExists(*task))
        {
            files << QString::fromStdString(task->m_destination.m_file);
        }
    }
    if (files.isEmpty())
    {
        return;
    }
    const QString player = QString::fromStdString(m_folders.PlayerProgram());
    // The player program is used only when it is executable, and then receives every file in one
    // call.
    if (QFileInfo(player).isExecutable())
    {
        m_desktop.Run(player, files);
        return;
    }
    // Play All passes playerOnly as true, so without a player it does not open each file
    // separately.
    if (!playerOnly)
    {
        for (const QString& file : files)
        {
            m_desktop.Open(file);
        }
    }
}

void CDownloadView::PlayAllDestinationFiles()
{
    QList<CMediaDownloadTask*> completed;
    for (size_t index = 0; index < m_manager->Count(); ++index)
    {
        if (m_manager->Task(index).IsCompleted())
        {
            completed << &m_manager->Task(index);
        }
    }
    Play(completed, true);
}

void CDownloadView::OpenDestinationFolder(const CMediaDownloadTask& task)
{
    // FolderToOpen gives the folder and the file to point at inside it.
    const CFolderToOpen open = FolderToOpen(task);
    const QString folder = QString::fromStdString(open.m_folder);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
    {
        // An empty or missing folder gets a message instead of an open attempt.
        QMessageBox::information(this, "Clipvane", "Folder does not exist!");
        return;
    }
    m_desktop.ShowInFolder(folder, QString::fromStdString(open.m_file));
}

void CDownloadView::PowerOff()
{
    m_desktop.PowerOff();
}

void CDownloadView::RenameFocused()
{
    CMediaDownloadTask* task = FocusedTask();
    if (task == nullptr)
    {
        return;
    }
    // The edit targets the File Name cell and starts only when the model marks that cell editable.
    const QModelIndex index = m_model.index(m_model.RowOf(*task), kListColumnFileName);
    if (m_model.flags(index).testFlag(Qt::ItemIsEditable))
    {
        m_list->edit(index); // in place; the model renames the file when the edit is done
    }
}

void CDownloadView::CopyCompletedFiles(const QList<CMediaDownloadTask*>& tasks)
{
    QStringList files;
    for (const CMediaDownloadTask* task : tasks)
    {
        // Only completed tasks whose file exists are copied.
        if (task->IsCompleted() && DestinationExists(*task))
        {
            files << QString::fromStdString(task->m_destination.m_file);
        }
    }
    if (files.isEmpty())
    {
        return;
    }
    // The folder dialog opens in the first file's folder.
    const QString start = QFileInfo(files.front()).absolutePath();
    const QString folder =
        QFileDialog::getExistingDirectory(this, "Select Destination Folder", start);
    if (folder.isEmpty())
    {
        return;
    }
    std::error_code error;
    // A failure to create the folder is not reported here; copy_file then fails for each file and
    // those are listed.
    std::filesystem::create_directories(folder.toStdString(), error);
    QStringList failed;
    for (const QString& file : files)
    {
        const std::filesystem::path target =
            std::filesystem::path(folder.toStdString()) / QFileInfo(file).fileName().toStdString();
        // copy_file clears the error on success, so each check reads only that copy; with
        // skip_existing an existing target is left alone and is not counted as a failure.
        std::filesystem::copy_file(file.toStdString(), target,
                                   std::filesystem::copy_options::skip_existing, error);
        if (error)
        {
            failed << QFileInfo(file).fileName();
        }
    }
    if (!failed.isEmpty())
    {
        QMessageBox::warning(this, "Clipvane",
                             "These files could not be copied:\n" + failed.join('\n'));
    }
}

void CDownloadView::ExportPlaylist()
{
    QString filter;
    const QString chosen = QFileDialog::getSaveFileName(
        this, "Export Playlist", {}, "M3U Playlist (*.m3u);;PLS Playlist (*.pls)", &filter);
    if (chosen.isEmpty())
    {
        return;
    }
    std::vector<std::string> entries;
    for (size_t index = 0; index < m_manager->Count(); ++index)
    {
        const CMediaDownloadTask& task = m_manager->Task(index);
        if (task.IsCompleted())
        {
            entries.push_back(task.m_destination.m_file);
        }
    }
    // PlaylistExportPath gets the chosen name and whether PLS was picked.
    const auto path = PlaylistExportPath(chosen.toStdString(), filter.startsWith("PLS"));
    if (!clipvane::ExportPlaylist(path, entries))
    {
        QMessageBox::warning(this, "Clipvane", "The playlist could not be written.");
    }
}

void CDownloadView::LoadUrlList()
{
    const QString file = QFileDialog::getOpenFileName(this, "Load URL List", {},
                                                      "Text Files (*.txt);;All Files (*)");
    if (file.isEmpty())
    {
        return;
    }
    std::string text;
    if (!clipvane::LoadUrlList(file.toStdString(), text))
    {
        QMessageBox::warning(this, "Clipvane", "The file could not be read.");
        return;
    }
    // Every trimmed, non-empty line is one download, not started.
    QStringList lines;
    // Lines are split on '\n' only; trimmed also drops a trailing '\r' from files with CRLF
    // endings.
    for (const QString& line : QString::fromStdString(text).split('\n'))
    {
        if (!line.trimmed().isEmpty())
        {
            lines << line.trimmed();
        }
    }
    for (const QString& line : lines)
    {
        // Each line goes through AddText on its own, not started.
        AddText(line, false);
    }
}

void CDownloadView::SaveUrlList()
{
    QString file = QFileDialog::getSaveFileName(this, "Save URL List", {},
                                                "Text Files (*.txt);;All Files (*)");
    if (file.isEmpty())
    {
        return;
    }
    // ".txt" is added only when the name has no suffix: "list" becomes "list.txt", while
    // "list.csv" is kept.
    if (QFileInfo(file).suffix().isEmpty())
    {
        file += ".txt";
    }
    std::vector<std::string> inputs;
    for (size_t index = 0; index < m_manager->Count(); ++index)
    {
        // Every task's input is saved in list order, whatever its state.
        inputs.push_back(m_manager->Task(index).m_options.m_phrase);
    }
    if (!clipvane::SaveUrlList(file.toStdString(), inputs))
    {
        QMessageBox::warning(this, "Clipvane", "The file could not be written.");
    }
}

// ---- Menus, drags and layout

void CDownloadView::OnDoubleClicked(const QModelIndex& index)
{
    // A double click outside any row gives no task; empty space is handled in eventFilter.
    CMediaDownloadTask* task = m_model.TaskOf(index);
    if (task == nullptr)
    {
        return;
    }
    // A completed or playable task is played; any other has its row selected alone and its
    // properties opened.
    if (task->IsCompleted() || HasPlayableFile(*task))
    {
        Play({task}, false);
        return;
    }
    SelectOnly(index.row());
    RunCommand(kCmdProperties);
}

void CDownloadView::ShowContextMenu(const QPoint& position)
{
    const QModelIndex index = m_list->indexAt(position);
    QMenu menu(this);
    // Zero stands for a separator; each action keeps its command ID in its data so the default
    // action can be found below.
    const auto add = [&](int id)
    {
        if (id == 0)
        {
            menu.addSeparator();
            return;
        }
        QAction* action = menu.addAction(CommandText(id).m_text);
        action->setData(id);
        action->setEnabled(IsCommandEnabled(id));
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    };
    if (index.isValid())
    {
        // Right-clicking an unselected row selects only it; a click on a selected row keeps the
        // selection, so commands act on all of it.
        if (!m_list->selectionModel()->isRowSelected(index.row(), {}))
        {
            SelectOnly(index.row());
        }
        // The starting commands are left out when they do not apply; the rest are greyed.
        const int items[] = {kCmdStart,
                             kCmdRestart,
                             kCmdPause,
                             kCmdStop,
                             kCmdRemove,
                             0,
                             kCmdPlay,
                             kCmdOpenFolder,
                             kCmdRename,
                             kCmdCopyFileName,
                             0,
                             kCmdCopyUrl,
                             kCmdCopyErrorText,
                             kCmdOpenWebPage,
                             0,
                             kCmdProperties};
        // Of the listed items, only Start and Restart are dropped when disabled; the others stay
        // in the menu, greyed.
        const auto leftOutWhenOff = [](int id) {
            return id == kCmdStart || id == kCmdRestart || id == kCmdRedownload ||
                   id == kCmdPreview;
        };
        for (const int id : items)
        {
            if (!leftOutWhenOff(id) || IsCommandEnabled(id))
            {
                add(id);
            }
        }
        const CMediaDownloadTask* task = m_model.TaskOf(index);
        // The bold default matches the double-click action: Play for a completed task, Properties
        // otherwise.
        const int defaultId = task != nullptr && task->IsCompleted() ? kCmdPlay : kCmdProperties;
        for (QAction* action : menu.actions())
        {
            if (action->data().toInt() == defaultId)
            {
                menu.setDefaultAction(action);
            }
        }
    }
    else
    {
        // On empty space the menu offers only the commands for the whole list.
        const int items[] = {kCmdStartAll,     kCmdPauseAll,  kCmdStopAll, kCmdRemoveCompleted,
                             kCmdRemoveFailed, kCmdRemoveAll, 0,           kCmdPlayAll};
        for (const int id : items)
        {
            add(id);
        }
    }
    menu.exec(m_list->viewport()->mapToGlobal(position));
}

void CDownloadView::RecheckHover()
{
    if (!m_delegate->HasHover())
    {
        return; // rows change all the time; only a shown prompt needs the pointer looked up
    }
    // The pointer is read from the cursor and mapped into viewport coordinates, since this runs on
    // model changes rather than on mouse events.
    const QPoint at = m_list->viewport()->mapFromGlobal(QCursor::pos());
    const QModelIndex index = m_list->indexAt(at);
    const CMediaDownloadTask* task = m_model.TaskOf(index);
    if (task == nullptr)
    {
        m_delegate->ClearHover();
        return;
    }
    // Rectangles are worked out with the delegate's own static functions, so the hit test matches
    // what was painted.
    const QRect inner = CDownloadRowDelegate::InnerRect(
        m_list->visualRect(index), IsColumnShown(kListColumnCover), AppSettings()->m_coverHeight);
    const QList<CCellButton> buttons =
        CDownloadRowDelegate::ButtonsOf(*task, index.column(), inner, m_list->fontMetrics());
    // The remove icon is hit-tested only in the Status column.
    const bool onRemoveIcon = index.column() == kListColumnStatus &&
                              CDownloadRowDelegate::RemoveIconRect(inner).contains(at);
    if (!onRemoveIcon &&
        std::none_of(buttons.begin(), buttons.end(),
                     [at](const CCellButton& button) { return button.m_rect.contains(at); }))
    {
        m_delegate->ClearHover();
    }
}

bool CDownloadView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport())
    {
        if (event->type() == QEvent::Leave)
        {
            // A Leave also reaches the chain below, where the hot row is cleared.
            m_delegate->ClearHover();
        }
        if (event->type() == QEvent::MouseMove)
        {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // rowAt gives -1 below the last row, which then becomes the hot row and clears the
            // highlight.
            const int row = m_list->rowAt(mouse->position().toPoint().y());
            if (!m_list->indexAt(mouse->position().toPoint()).isValid())
            {
                m_delegate->ClearHover(); // below the last row no cell sees the pointer
            }
            m_delegate->SetHotRow(row);
            // The whole viewport is repainted on each move so the old and the new hot row are both
            // redrawn.
            m_list->viewport()->update();
            // A drag needs the left button held, a press that landed on a row, and movement of at
            // least kDragDistance from that press.
            if ((mouse->buttons() & Qt::LeftButton) != 0 && m_dragRow >= 0 &&
                (mouse->position().toPoint() - m_dragStart).manhattanLength() >= kDragDistance)
            {
                // Reordering by dragging: the row goes where it is released.
                auto* drag = new QDrag(this);
                auto* mime = new QMimeData;
                // The dragged row's number is carried as text under a private MIME type.
                mime->setData("application/x-clipvane-row", QByteArray::number(m_dragRow));
                drag->setMimeData(mime);
                const int from = m_dragRow;
                // The drag row is cleared before exec, so further moves do not start a second
                // drag.
                m_dragRow = -1;
                // exec blocks until the drop; the target row is then read from the cursor's
                // position, not from a drop event.
                drag->exec(Qt::MoveAction);
                const int to = m_list->rowAt(m_list->viewport()->mapFromGlobal(QCursor::pos()).y());
                // A release outside any row, or on the same row, leaves the order unchanged.
                if (to >= 0 && to != from)
                {
                    m_manager->MoveTask(static_cast<size_t>(from), static_cast<size_t>(to));
                    SelectOnly(to);
                }
                // The move is consumed so the view does not also extend the selection.
                return true;
            }
        }
        else if (event->type() == QEvent::MouseButtonPress)
        {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            m_dragStart = mouse->position().toPoint();
            // A press with another button, or below the last row, sets -1, so no drag can start.
            m_dragRow = mouse->button() == Qt::LeftButton ? m_list->rowAt(m_dragStart.y()) : -1;
        }
        else if (event->type() == QEvent::MouseButtonDblClick &&
                 !m_list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid())
        {
            RunCommand(kCmdAddUrl); // a double click on empty space adds a download
            return true;
        }
        else if (event->type() == QEvent::Leave)
        {
            // Leaving the viewport clears the hot row and its remove icon.
            m_delegate->SetHotRow(-1);
            m_list->viewport()->update();
        }
    }
    else if (watched == m_list && event->type() == QEvent::KeyPress)
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete)
        {
            // Delete removes the selected tasks and Ctrl+Delete the completed ones, both through
            // RunCommand, so a disabled command does nothing.
            RunCommand((key->modifiers() & Qt::ControlModifier) != 0 ? kCmdRemoveCompleted
                                                                     : kCmdRemove);
            return true;
        }
    }
    // All other events go on to the list as usual.
    return QWidget::eventFilter(watched, event);
}

} // namespace clipvane
