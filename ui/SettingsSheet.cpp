// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SettingsSheet.h"

#include "base/FileQueries.h"

#include "app/SettingsStore.h"
#include "base/TextUtils.h"
#include "net/CookieFile.h"
#include "net/HttpPageRequest.h"
#include "sources/DownloadPrompts.h"
#include "sources/ServiceAddresses.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace clipvane
{
namespace
{

// "Overwrite" of each radio, in their order; any other value shows as the first.
constexpr std::array<int, 4> kOverwriteValues = {0, kFileExistsNewNameAll, kFileExistsOverwriteAll,
                                                 kFileExistsCancelAll};
// "ConnectionType" of each radio, in their order; any other value shows as the first.
constexpr std::array<int, 3> kConnectionValues = {1, 0, 3};

// Maps a stored setting to its radio index by linear search. A value missing from the table gives
// index 0, so an unknown overwrite value shows "Prompt me" and is written back as 0 on OK.
template <size_t N> int IndexOfValue(const std::array<int, N>& values, int value)
{
    for (size_t i = 0; i < N; ++i)
    {
        if (values[i] == value)
        {
            return static_cast<int>(i);
        }
    }
    return 0;
}

// Each radio's id in the group is its position in `texts`, which is how checkedId() later indexes
// the value tables. The radio at `checked` starts selected, and the group is exclusive by default,
// so checkedId() stays within 0 to texts.size() - 1.
QButtonGroup* RadioGroup(QWidget* page, QVBoxLayout* layout, const QStringList& texts, int checked)
{
    auto* group = new QButtonGroup(page);
    for (int i = 0; i < texts.size(); ++i)
    {
        auto* radio = new QRadioButton(texts[i], page);
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    group->button(checked)->setChecked(true);
    return group;
}

QLineEdit* NumberBox(int value, QWidget* parent)
{
    auto* box = new QLineEdit(QString::number(value), parent);
    // The validator takes at most nine digits, so toInt cannot overflow (999,999,999 is below
    // 2,147,483,647). It also accepts an empty box, which Check rejects because toInt then fails.
    box->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), box)); // numbers only
    box->setMaximumWidth(80);
    return box;
}

// Empties a recent list, in the store too when there is one.
void ClearRecentUrls(CAppSettings& settings, CSettingsStore* store)
{
    if (store != nullptr)
    {
        settings.ClearRecentUrls(*store);
    }
    else
    {
        settings.m_recentUrls.Clear();
    }
}

void ClearRecentFolders(CAppSettings& settings, CSettingsStore* store)
{
    if (store != nullptr)
    {
        settings.ClearRecentFolders(*store);
    }
    else
    {
        settings.m_recentFolders.Clear();
    }
}

// The stored value is clamped before it is shown. In range 1..64, a value of 0 shows as 1 and 100
// shows as 64, and WriteTo then stores the clamped number.
QSpinBox* RangeBox(int low, int high, int value, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setValue(std::clamp(value, low, high));
    return box;
}

} // namespace

CSettingsPage1::CSettingsPage1(const CAppSettings& settings, QWidget* parent)
    : QWidget(parent), m_accelerate(new QCheckBox(
                           "Accelerate downloads, increase download speeds by up to 500%!", this)),
      m_dragDropStart(new QCheckBox(
          "Start download immediately when drag and drop video/audio URL to the Drop Box", this)),
      m_saveCompleted(new QCheckBox("Save completed items", this)),
      m_autoCheckUpdate(new QCheckBox("Check for updates automatically ", this))
{
    // Each box starts from the snapshot passed in; nothing on this page touches the running
    // settings until WriteTo is called from the sheet's accept.
    m_accelerate->setChecked(settings.m_accelerate);
    m_dragDropStart->setChecked(settings.m_dragDropStart);
    m_saveCompleted->setChecked(settings.m_saveCompleted);
    m_autoCheckUpdate->setChecked(settings.m_autoCheckUpdate);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_accelerate);
    layout->addWidget(m_dragDropStart);
    layout->addWidget(m_saveCompleted);
    layout->addWidget(m_autoCheckUpdate);
    layout->addSpacing(8);
    layout->addWidget(new QLabel("If file already exists,", this));
    // The starting radio comes from the stored value through the table; for example,
    // kFileExistsOverwriteAll selects the third radio.
    m_overwrite = RadioGroup(this, layout,
                             {"Prompt me", "Always generate a new name automatically",
                              "Always overwrite existing file", "Always cancel download"},
                             IndexOfValue(kOverwriteValues, settings.m_overwrite));
    layout->addStretch(1);
}

void CSettingsPage1::WriteTo(CAppSettings& settings) const
{
    settings.m_accelerate = m_accelerate->isChecked();
    settings.m_dragDropStart = m_dragDropStart->isChecked();
    settings.m_saveCompleted = m_saveCompleted->isChecked();
    settings.m_autoCheckUpdate = m_autoCheckUpdate->isChecked();
    // checkedId() is the radio's position from RadioGroup, so it indexes kOverwriteValues
    // directly; the fourth radio stores kFileExistsCancelAll.
    settings.m_overwrite = kOverwriteValues[static_cast<size_t>(m_overwrite->checkedId())];
}

CSettingsPage3::CSettingsPage3(const CAppSettings& settings, QWidget* parent)
    : QWidget(parent), m_serverLabel(new QLabel("Proxy server:", this)),
      m_server(new QLineEdit(QString::fromStdString(settings.m_proxyServer), this)),
      m_portLabel(new QLabel("Port:", this)), m_port(NumberBox(settings.m_proxyPort, this)),
      m_test(new QPushButton("Test Internet Connection", this)),
      m_simultaneous(NumberBox(settings.m_maxSimultaneousDownloads, this))
{
    m_server->setObjectName("proxyServer");
    m_port->setObjectName("proxyPort");
    m_simultaneous->setObjectName("simultaneousDownloads");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("How to connect to internet?", this));
    // The radio order matches kConnectionValues. The third radio, "Manual proxy configuration:",
    // stands for 3, the value UpdateProxyBoxes tests.
    m_connection =
        RadioGroup(this, layout,
                   {"Direct internet connection (no proxy)",
                    "Auto-detect proxy settings for this network", "Manual proxy configuration:"},
                   IndexOfValue(kConnectionValues, settings.m_connectionType));
    auto* proxy = new QHBoxLayout;
    proxy->addSpacing(20);
    proxy->addWidget(m_serverLabel);
    proxy->addWidget(m_server, 1);
    proxy->addWidget(m_portLabel);
    proxy->addWidget(m_port);
    layout->addLayout(proxy);
    layout->addWidget(m_test, 0, Qt::AlignLeft);
    layout->addSpacing(8);
    auto* limit = new QHBoxLayout;
    limit->addWidget(new QLabel("Maximum number of simultaneous downloads:", this));
    limit->addWidget(m_simultaneous);
    limit->addWidget(new QLabel("(1 - 50)", this));
    limit->addStretch(1);
    layout->addLayout(limit);
    layout->addStretch(1);
    // Called once before the connect so the proxy boxes start in the right state for the stored
    // type; after that, each radio click runs it again.
    UpdateProxyBoxes();
    connect(m_connection, &QButtonGroup::idClicked, this, &CSettingsPage3::UpdateProxyBoxes);
    connect(m_test, &QPushButton::clicked, this, &CSettingsPage3::TestConnection);
}

CSettingsPage3::~CSettingsPage3()
{
    // Only a started test whose result has not been read leaves a valid future. The poll timer
    // dies with the page and would never collect it, so the running test is let finish here first.
    if (m_testRun.valid())
    {
        m_testRun.wait(); // the test's requests end within their time-outs
    }
}

int CSettingsPage3::ConnectionType() const
{
    // Same index scheme as the overwrite radios: checkedId() 0 gives 1, 1 gives 0, and 2 gives 3.
    return kConnectionValues[static_cast<size_t>(m_connection->checkedId())];
}

void CSettingsPage3::UpdateProxyBoxes()
{
    // Server, port and their labels can be edited only for manual configuration. With the other
    // two types their text is kept but greyed out, and WriteTo still stores it.
    const bool manual = ConnectionType() == 3;
    for (QWidget* widget : {static_cast<QWidget*>(m_serverLabel), static_cast<QWidget*>(m_server),
                            static_cast<QWidget*>(m_portLabel), static_cast<QWidget*>(m_port)})
    {
        widget->setEnabled(manual);
    }
}

void CSettingsPage3::TestConnection()
{
    // A valid future means a test is running or its result is still unread, so a second start does
    // nothing. Number boxes holding no integer also stop the test, after Check's warning.
    if (m_testRun.valid() || !Check())
    {
        return;
    }
    // The test may take seconds: it runs beside the window, which keeps answering.
    const int mode = ConnectionType();
    const std::string server = m_server->text().trimmed().toStdString();
    const int port = m_port->text().toInt();
    const std::string page = CServiceAddresses::FromEnvironment().HomePage();
    // The lambda captures copies of the values read above, so the worker thread never touches a
    // widget.
    m_testRun = std::async(std::launch::async,
                           [=] { return TestInternetConnection(mode, server, port, page); });
    m_test->setEnabled(false);
    // The timer is a child of the page. Every 50 ms it asks the future, without blocking, whether
    // the result has arrived.
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this,
            [this, poll]
            {
                if (!m_testRun.valid() ||
                    m_testRun.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                {
                    return;
                }
                // Stopped first: the message box below runs its own loop, where a late
                // deleteLater() would not yet take the timer away.
                poll->stop();
                poll->deleteLater();
                // get() returns the result and leaves the future invalid, which lets a later
                // TestConnection call start a new test.
                const int result = m_testRun.get();
                m_test->setEnabled(true);
                // A result of 0 counts as success; any other value is reported as a failure.
                QMessageBox::information(this, "Clipvane",
                                         result == 0 ? "Internet Connection: OK!"
                                                     : "Internet Connection: Failed!");
            });
    poll->start(50);
}

bool CSettingsPage3::Check()
{
    // The port box is checked before the simultaneous-downloads box. The first one that fails gets
    // the focus with its text selected.
    for (QLineEdit* box : {m_port, m_simultaneous})
    {
        bool isNumber = false;
        // toInt clears isNumber both for an empty box and for text it cannot parse.
        box->text().toInt(&isNumber);
        if (!isNumber)
        {
            QMessageBox::warning(this, "Clipvane", "Please enter an integer.");
            box->setFocus();
            box->selectAll();
            return false;
        }
    }
    return true;
}

void CSettingsPage3::WriteTo(CAppSettings& settings) const
{
    settings.m_connectionType = ConnectionType();
    // The server is stored trimmed, the same form TestConnection sends to the test.
    settings.m_proxyServer = m_server->text().trimmed().toStdString();
    settings.m_proxyPort = m_port->text().toInt();
    settings.m_maxSimultaneousDownloads = m_simultaneous->text().toInt();
}

CSettingsPage6::CSettingsPage6(const CAppSettings& settings, CSettingsStore* store, QWidget* parent)
    : QWidget(parent), m_store(store), m_saveUrls(new QCheckBox("Save recent URLs", this)),
      m_saveFolders(new QCheckBox("Save recent folders", this)),
      m_clearUrls(new QPushButton("Clear Recent URLs", this)),
      m_clearFolders(new QPushButton("Clear Recent Folders", this))
{
    m_saveUrls->setChecked(settings.m_saveRecentUrls);
    m_saveFolders->setChecked(settings.m_saveRecentFolders);
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_saveUrls, 0, 0);
    layout->addWidget(m_clearUrls, 0, 1);
    layout->addWidget(m_saveFolders, 1, 0);
    layout->addWidget(m_clearFolders, 1, 1);
    layout->setRowStretch(2, 1);
    layout->setColumnStretch(0, 1);
    // Sets the buttons once for the starting state; each toggle afterwards runs it again.
    UpdateClearButtons();
    connect(m_saveUrls, &QCheckBox::toggled, this, &CSettingsPage6::UpdateClearButtons);
    connect(m_saveFolders, &QCheckBox::toggled, this, &CSettingsPage6::UpdateClearButtons);
    // Clearing happens at once, whatever becomes of the sheet.
    connect(m_clearUrls, &QPushButton::clicked, this,
            [this] {
                // The clear works inside UpdateAppSettings on the running settings, not on the
                // sheet's snapshot. It therefore takes effect even if the sheet is then cancelled.
                UpdateAppSettings([this](CAppSettings& current)
                                  { ClearRecentUrls(current, m_store); });
            });
    connect(m_clearFolders, &QPushButton::clicked, this,
            [this] {
                UpdateAppSettings([this](CAppSettings& current)
                                  { ClearRecentFolders(current, m_store); });
            });
}

void CSettingsPage6::UpdateClearButtons()
{
    // A clear button is usable only while its list is kept; a list that is not kept is emptied by
    // accept when OK is pressed.
    m_clearUrls->setEnabled(m_saveUrls->isChecked());
    m_clearFolders->setEnabled(m_saveFolders->isChecked());
}

void CSettingsPage6::WriteTo(CAppSettings& settings) const
{
    settings.m_saveRecentUrls = m_saveUrls->isChecked();
    settings.m_saveRecentFolders = m_saveFolders->isChecked();
}

CSettingsPageDownloads::CSettingsPageDownloads(const CAppSettings& settings, QWidget* parent)
    : QWidget(parent), m_connections(RangeBox(1, 64, settings.m_maxConnectionsPerDownload, this)),
      m_substreams(RangeBox(1, 32, settings.m_maxSubstreamsPerDownload, this)),
      m_closestQuality(
          new QCheckBox("Take the closest quality when the chosen one is not offered", this)),
      m_videoCodec(new QComboBox(this)), m_attempts(RangeBox(1, 64, settings.m_maxAttempts2, this)),
      m_interval(RangeBox(1, 300, settings.m_interval2, this)),
      m_stallTimeout(RangeBox(1, 600, settings.m_stallTimeout, this)),
      m_cookiesFile(new QLineEdit(QString::fromStdString(settings.m_cookiesFile), this))
{
    m_closestQuality->setChecked(settings.m_autoChooseClosestQuality);
    // A video offered in both codecs at the same size.
    m_videoCodec->setObjectName("preferredVideoCodec");
    m_videoCodec->addItem("H.264 (plays everywhere)", "h264");
    m_videoCodec->addItem("H.265 (smaller files)", "h265");
    // findData looks up the stored codec key ("h264" or "h265") among the items' data; the shown
    // label is never what is stored.
    m_videoCodec->setCurrentIndex(
        m_videoCodec->findData(QString::fromStdString(settings.m_preferredVideoCodec)));
    m_connections->setObjectName("connectionsPerDownload");
    auto* form = new QFormLayout;
    form->addRow("Connections per download (1 - 64):", m_connections);
    form->addRow("Playlist pieces fetched at once (1 - 32):", m_substreams);
    form->addRow("Attempts per download (1 - 64):", m_attempts);
    form->addRow("Seconds before the first retry (1 - 300):", m_interval);
    form->addRow("Seconds a stalled connection is kept (1 - 600):", m_stallTimeout);
    // A browser's cookies, exported as cookies.txt, for videos that need a signed-in session.
    m_cookiesFile->setObjectName("cookiesFile");
    m_cookiesFile->setPlaceholderText("none");
    m_cookiesFile->setClearButtonEnabled(true);
    auto* browse = new QPushButton("Browse...", this);
    connect(browse, &QPushButton::clicked, this,
            [this]
            {
                // The file dialog opens at the box's current text. Cancelling returns an empty
                // string, which leaves the box as it was.
                const QString chosen =
                    QFileDialog::getOpenFileName(this, "Cookies File", m_cookiesFile->text(),
                                                 "Cookies files (*.txt);;All files (*)");
                if (!chosen.isEmpty())
                {
                    m_cookiesFile->setText(chosen);
                }
            });
    auto* cookiesRow = new QHBoxLayout;
    cookiesRow->addWidget(m_cookiesFile, 1);
    cookiesRow->addWidget(browse);
    // The cookies row and the codec come after the numeric limits, whatever order the widgets were
    // created in.
    form->addRow("Cookies file (Netscape format):", cookiesRow);
    form->addRow("Preferred video codec:", m_videoCodec);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_closestQuality);
    layout->addStretch(1);
}

bool CSettingsPageDownloads::Check()
{
    // The text is trimmed first. An empty box means no cookies file is wanted, and it passes
    // without any check.
    const std::string file = m_cookiesFile->text().trimmed().toStdString();
    if (file.empty())
    {
        return true;
    }
    // An empty m_error means CheckCookieFile found the file usable; otherwise its text is shown to
    // the person.
    const std::string error = CheckCookieFile(file).m_error;
    if (error.empty())
    {
        return true;
    }
    // Control characters are removed, the first letter is upper-cased and a full stop added, so
    // "cannot read file" becomes "Cannot read file.".
    const QString told = QString::fromStdString(WithoutControls(error));
    QMessageBox::warning(this, "Clipvane", told.left(1).toUpper() + told.mid(1) + ".");
    return false;
}

void CSettingsPageDownloads::FocusCookiesFile()
{
    m_cookiesFile->setFocus();
    m_cookiesFile->selectAll();
}

void CSettingsPageDownloads::WriteTo(CAppSettings& settings) const
{
    // Kept whole: the settings are read again from wherever the program starts.
    settings.m_cookiesFile = AbsolutePath(m_cookiesFile->text().trimmed().toStdString());
    settings.m_maxConnectionsPerDownload = m_connections->value();
    settings.m_maxSubstreamsPerDownload = m_substreams->value();
    settings.m_autoChooseClosestQuality = m_closestQuality->isChecked();
    // The stored codec is the current item's data key, not its label.
    settings.m_preferredVideoCodec = m_videoCodec->currentData().toString().toStdString();
    settings.m_maxAttempts2 = m_attempts->value();
    settings.m_interval2 = m_interval->value();
    settings.m_stallTimeout = m_stallTimeout->value();
}

CSettingsSheet::CSettingsSheet(CSettingsStore* store, QWidget* parent)
    : QDialog(parent), m_store(store), m_pages(new QTabWidget(this))
{
    setWindowTitle("Settings");
    // One snapshot fills all four pages, so they start from the same state even if the running
    // settings change while the sheet is open.
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    m_general = new CSettingsPage1(*settings, m_pages);
    m_internet = new CSettingsPage3(*settings, m_pages);
    m_history = new CSettingsPage6(*settings, store, m_pages);
    m_downloads = new CSettingsPageDownloads(*settings, m_pages);
    m_pages->addTab(m_general, "General");
    m_pages->addTab(m_internet, "Internet");
    m_pages->addTab(m_history, "History");
    m_pages->addTab(m_downloads, "Downloads");
    // OK goes to the overridden accept, which may keep the sheet open; Cancel goes straight to
    // QDialog::reject.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSettingsSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(buttons);
}

void CSettingsSheet::accept()
{
    // The Internet page is checked before the Downloads page. A failing page is brought to the
    // front and the sheet stays open, with nothing written.
    if (!m_internet->Check())
    {
        m_pages->setCurrentWidget(m_internet);
        return;
    }
    if (!m_downloads->Check())
    {
        m_pages->setCurrentWidget(m_downloads);
        m_downloads->FocusCookiesFile();
        return;
    }
    // Every page into the running settings at once; a list no longer kept goes now.
    UpdateAppSettings(
        [this](CAppSettings& settings)
        {
            // The lambda runs on the running settings, so values changed meanwhile outside the
            // sheet are overwritten only by fields these pages own.
            m_general->WriteTo(settings);
            m_internet->WriteTo(settings);
            m_history->WriteTo(settings);
            m_downloads->WriteTo(settings);
            // These flags were just written from the History page, so unticking "Save recent URLs"
            // and pressing OK empties the list, from the store too when there is one.
            if (!settings.m_saveRecentUrls)
            {
                ClearRecentUrls(settings, m_store);
            }
            if (!settings.m_saveRecentFolders)
            {
                ClearRecentFolders(settings, m_store);
            }
        });
    // Without a store, the new settings last only for this run. With one, they are read back
    // through AppSettings() after the update and then saved.
    if (m_store != nullptr)
    {
        AppSettings()->Save(*m_store);
    }
    // The sheet closes only after both checks pass and the settings have been written.
    QDialog::accept();
}

} // namespace clipvane
