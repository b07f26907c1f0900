// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WindowPrompts.h"

#include "ui/FileExistsDlg.h"
#include "ui/MediaSelectDlg.h"
#include "ui/SelectQualityDlg.h"

#include <QFileDialog>
#include <QThread>

namespace clipvane
{

// m_parent is a QPointer, so it becomes null once the window is destroyed, and every later
// question is then declined.
CWindowPrompts::CWindowPrompts(QWidget* parent) : m_parent(parent)
{
}

CWindowPrompts::~CWindowPrompts()
{
    Abandon();
}

void CWindowPrompts::Abandon()
{
    {
        const std::lock_guard lock(m_lock);
        // The flag is set under m_lock so that a waiter testing it under the same lock cannot miss
        // it between its test and its wait.
        m_abandoned = true;
    }
    m_answered.notify_all();
    // From another thread Abandon only sets the flag and wakes waiters, because m_open may be
    // touched only on the window's thread.
    if (m_open != nullptr && QThread::currentThread() == m_open->thread())
    {
        m_open->reject();
    }
}

int CWindowPrompts::Run(QDialog& dialog)
{
    {
        const std::lock_guard lock(m_lock);
        // Once abandoned, no dialog is shown and the caller gets Rejected, as if the person had
        // declined.
        if (m_abandoned)
        {
            return QDialog::Rejected;
        }
    }
    // m_open is set only while exec runs, so Abandon and the stop handler can reject this dialog;
    // it is cleared again because the dialog is a local of the caller.
    m_open = &dialog;
    const int result = dialog.exec();
    m_open = nullptr;
    return result;
}

bool CWindowPrompts::AskOnWindowThread(const std::function<void(QWidget* parent)>& ask,
                                       const CommandWord* stop)
{
    // Any value other than kCommandRun counts as stopped; a null stop never stops.
    const auto stopped = [stop] { return stop != nullptr && stop->load() != kCommandRun; };
    QWidget* parent = m_parent.data();
    if (parent == nullptr || stopped())
    {
        return false;
    }
    // Waiting here would deadlock, because the posted call needs this same thread's event loop to
    // run.
    if (QThread::currentThread() == parent->thread())
    {
        ask(parent); // asked on the window's own thread: no one to wait for
        return true;
    }
    // One question at a time. A waiting turn ends with its task's stop or the window's end too,
    // so that a thread the window waits for is never stuck behind another question.
    {
        std::unique_lock lock(m_lock);
        // The stop word is not signalled through m_answered, so the wait times out every
        // kCommandPollStep to check it again.
        while (m_asking && !m_abandoned && !stopped())
        {
            m_answered.wait_for(lock, kCommandPollStep);
        }
        // If m_asking is still set, the loop ended because the task was stopped.
        if (m_asking || m_abandoned)
        {
            return false;
        }
        m_asking = true;
    }
    // CTurn frees the turn on every way out of this method and wakes the questions waiting for it.
    struct CTurn
    {
        CWindowPrompts& m_prompts;
        ~CTurn()
        {
            {
                const std::lock_guard lock(m_prompts.m_lock);
                m_prompts.m_asking = false;
            }
            m_prompts.m_answered.notify_all();
        }
    } turn{*this};
    // Shared with the posted call, which may run after this thread stopped waiting. `ask` refers
    // to this thread's locals: once it has started, this thread waits for its end, whatever
    // happens; a dropped question that has not started never starts.
    struct CState
    {
        bool m_started = false;
        bool m_dropped = false;
        bool m_done = false;
    };
    auto state = std::make_shared<CState>();
    QMetaObject::invokeMethod(
        parent,
        [this, state, ask, parent]
        {
            {
                const std::lock_guard lock(m_lock);
                // The check and the setting of m_started share the lock with the waiting loop, so
                // a question dropped before it starts never runs ask.
                if (m_abandoned || state->m_dropped)
                {
                    return;
                }
                state->m_started = true;
            }
            ask(parent);
            {
                const std::lock_guard lock(m_lock);
                state->m_done = true;
            }
            m_answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_lock);
    bool closing = false;
    // The loop leaves early only when the question was abandoned or dropped before it started;
    // once ask has started, it waits for m_done, because ask refers to this thread's stack.
    while (!state->m_done && !((m_abandoned || state->m_dropped) && !state->m_started))
    {
        m_answered.wait_for(lock, kCommandPollStep);
        // closing makes sure the close call below is posted only once.
        if (stopped() && !state->m_done && !closing)
        {
            // The task was stopped: its question goes, open or not.
            state->m_dropped = true;
            closing = true;
            // Only one question runs at a time, so m_open is this question's dialog, or null when
            // it has not opened yet; rejecting it ends exec, ask finishes, and m_done ends the
            // wait.
            QMetaObject::invokeMethod(
                parent,
                [this]
                {
                    if (m_open != nullptr)
                    {
                        m_open->reject();
                    }
                },
                Qt::QueuedConnection);
        }
    }
    // The callers ignore this result and return their defaults when ask never ran.
    return state->m_done && !state->m_dropped;
}

int CWindowPrompts::ChooseStream(const CSelectQualityList& list, const CommandWord* stop)
{
    // -1 stays when the question was declined, abandoned or stopped.
    int stream = -1;
    AskOnWindowThread(
        [&](QWidget* parent)
        {
            CSelectQualityDlg dialog(list, parent);
            if (Run(dialog) == QDialog::Accepted)
            {
                stream = dialog.ChosenStream();
            }
        },
        stop);
    return stream;
}

int CWindowPrompts::AskFileExists(CFileExistsQuestion& question, const CommandWord* stop)
{
    int answer = kFileExistsCancel;
    AskOnWindowThread(
        [&](QWidget* parent)
        {
            CFileExistsDlg dialog(question.m_folder, question.m_name, question.m_extension, parent);
            // The result of Run is not checked; Answer is read even when the dialog was rejected.
            Run(dialog);
            answer = dialog.Answer();
            if (answer == kFileExistsNewName || answer == kFileExistsNewNameAll)
            {
                // The new name is written back into the caller's question only for the two
                // new-name answers.
                question.m_name = dialog.NewTitle();
            }
        },
        stop);
    return answer;
}

bool CWindowPrompts::AskSaveAs(std::string& path, const CommandWord* stop)
{
    bool saved = false;
    AskOnWindowThread(
        [&](QWidget* parent)
        {
            QFileDialog dialog(parent, "Save As", QString::fromStdString(path));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.selectFile(QString::fromStdString(path));
            // selectedFiles is checked for emptiness before front() is called on it.
            if (Run(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            {
                path = dialog.selectedFiles().front().toStdString();
                saved = true;
            }
        },
        stop);
    return saved;
}

std::vector<size_t> CWindowPrompts::ChooseEntries(const std::vector<CEntryOffer>& entries,
                                                  const CommandWord* stop)
{
    std::vector<size_t> chosen;
    AskOnWindowThread(
        [&](QWidget* parent)
        {
            CMediaSelectDlg dialog(entries, parent);
            if (Run(dialog) == QDialog::Accepted)
            {
                chosen = dialog.Chosen();
            }
        },
        stop);
    return chosen;
}

std::vector<size_t> CWindowPrompts::ChoosePlaylistEntries(const std::vector<CEntryOffer>& entries,
                                                          CPlaylistNaming& naming,
                                                          const CommandWord* stop)
{
    std::vector<size_t> chosen;
    AskOnWindowThread(
        [&](QWidget* parent)
        {
            CPlaylistSelectDlg dialog(entries, naming, parent);
            if (Run(dialog) == QDialog::Accepted)
            {
                chosen = dialog.Chosen();
                // naming is changed only when the dialog is accepted; otherwise the caller's
                // naming stays as it was.
                naming = dialog.Naming();
            }
        },
        stop);
    return chosen;
}

} // namespace clipvane
