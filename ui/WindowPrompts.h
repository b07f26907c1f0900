// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sources/DownloadPrompts.h"

#include <QPointer>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QDialog;

namespace clipvane
{

// Answers a download's questions with the window's dialogs. The engine asks from a download
// thread: the question goes to the window's thread, one dialog at a time, while the asking
// thread waits. Abandon() (the window is closing) closes an open dialog and answers every
// waiting and later question as declined, so that no download thread is left waiting for a
// window that is gone. A task stopped while its question is open or waiting has it closed or
// dropped the same way.
class CWindowPrompts : public CDownloadPrompts
{
public:
    explicit CWindowPrompts(QWidget* parent);
    ~CWindowPrompts() override;
    CWindowPrompts(const CWindowPrompts&) = delete;
    CWindowPrompts& operator=(const CWindowPrompts&) = delete;

    int ChooseStream(const CSelectQualityList& list, const CommandWord* stop) override;
    int AskFileExists(CFileExistsQuestion& question, const CommandWord* stop) override;
    bool AskSaveAs(std::string& path, const CommandWord* stop) override;
    std::vector<size_t> ChooseEntries(const std::vector<CEntryOffer>& entries,
                                      const CommandWord* stop) override;
    std::vector<size_t> ChoosePlaylistEntries(const std::vector<CEntryOffer>& entries,
                                              CPlaylistNaming& naming,
                                              const CommandWord* stop) override;

    void Abandon();

private:
    // Runs `ask` (which shows one dialog and answers) on the window's thread and waits for it;
    // false when the question was abandoned or `stop` was set.
    bool AskOnWindowThread(const std::function<void(QWidget* parent)>& ask,
                           const CommandWord* stop);
    // Runs a dialog modally, known to Abandon() while it is open.
    int Run(QDialog& dialog);

    QPointer<QWidget> m_parent;
    std::mutex m_lock;
    std::condition_variable m_answered;
    bool m_abandoned = false;
    bool m_asking = false;    // a question is under way: the others wait for their turn
    QPointer<QDialog> m_open; // the window's thread only
};

} // namespace clipvane
