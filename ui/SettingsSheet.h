// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppSettings.h"

#include <QDialog>
#include <QWidget>

#include <future>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace clipvane
{

class CSettingsStore;

// "General": speed-up, drag-and-drop start, completed items, updates and what happens when a
// file already exists.
class CSettingsPage1 : public QWidget
{
    Q_OBJECT

public:
    explicit CSettingsPage1(const CAppSettings& settings, QWidget* parent = nullptr);
    void WriteTo(CAppSettings& settings) const;

private:
    QCheckBox* m_accelerate;
    QCheckBox* m_dragDropStart;
    QCheckBox* m_saveCompleted;
    QCheckBox* m_autoCheckUpdate;
    QButtonGroup* m_overwrite;
};

// "Internet": how to connect, the proxy, a connection test and the number of downloads at once.
class CSettingsPage3 : public QWidget
{
    Q_OBJECT

public:
    explicit CSettingsPage3(const CAppSettings& settings, QWidget* parent = nullptr);
    ~CSettingsPage3() override;
    // False (after telling the person) when a number box holds no integer.
    bool Check();
    void WriteTo(CAppSettings& settings) const;

private:
    int ConnectionType() const;
    void UpdateProxyBoxes();
    void TestConnection();

    QButtonGroup* m_connection;
    QLabel* m_serverLabel;
    QLineEdit* m_server;
    QLabel* m_portLabel;
    QLineEdit* m_port;
    QPushButton* m_test;
    QLineEdit* m_simultaneous;
    std::future<int> m_testRun; // the connection test, off the window's thread
};

// "History": whether the recent addresses and folders are kept, and clearing them at once.
class CSettingsPage6 : public QWidget
{
    Q_OBJECT

public:
    CSettingsPage6(const CAppSettings& settings, CSettingsStore* store, QWidget* parent = nullptr);
    void WriteTo(CAppSettings& settings) const;

private:
    void UpdateClearButtons();

    CSettingsStore* m_store;
    QCheckBox* m_saveUrls;
    QCheckBox* m_saveFolders;
    QPushButton* m_clearUrls;
    QPushButton* m_clearFolders;
};

// "Downloads": the limits of one download and the retries, with their ranges.
class CSettingsPageDownloads : public QWidget
{
    Q_OBJECT

public:
    explicit CSettingsPageDownloads(const CAppSettings& settings, QWidget* parent = nullptr);
    // False, after saying why, when the cookies file cannot be used.
    bool Check();
    void FocusCookiesFile();
    void WriteTo(CAppSettings& settings) const;

private:
    QSpinBox* m_connections;
    QSpinBox* m_substreams;
    QCheckBox* m_closestQuality;
    QComboBox* m_videoCodec;
    QSpinBox* m_attempts;
    QSpinBox* m_interval;
    QSpinBox* m_stallTimeout;
    QLineEdit* m_cookiesFile;
};

// "Settings": the pages in a sheet. OK writes every page into the running settings (they apply
// at once) and saves them; Cancel leaves them, except for lists cleared meanwhile.
class CSettingsSheet : public QDialog
{
    Q_OBJECT

public:
    // `store` (may be null) is where the settings are saved.
    CSettingsSheet(CSettingsStore* store, QWidget* parent = nullptr);

    QTabWidget* Pages() const { return m_pages; }

    void accept() override;

private:
    CSettingsStore* m_store;
    QTabWidget* m_pages;
    CSettingsPage1* m_general;
    CSettingsPage3* m_internet;
    CSettingsPage6* m_history;
    CSettingsPageDownloads* m_downloads;
};

} // namespace clipvane
