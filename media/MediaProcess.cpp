// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/MediaProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts an external program with posix_spawn and supervises it until it ends. FindProgram
// resolves a program from an environment variable or PATH. Run then opens either a non-blocking
// pipe or a new output file, and PrepareSpawn fills CSpawnSetup with the child's process group,
// signal state and standard streams. A loop alternates 10 ms waits with non-blocking waitpid
// checks, and every kCommandPollStep it looks at the command word and OnProcessPoll. A stop sends
// SIGTERM to the whole group and SIGKILL once kTerminateGrace has passed. environ hands the
// caller's environment to the child as it is.
extern char** environ;

namespace clipvane
{
namespace
{

// How often the runner looks for the program's end and output between the 100 ms polls.
constexpr int kStepMilliseconds = 10;

// A set, non-empty variable wins without any runnability check. Otherwise each PATH folder is
// tried in order, and the first runnable regular file wins. Example: with PATH "/opt/x::/usr/bin",
// /opt/x/ffmpeg is tried first, the empty piece is skipped, then /usr/bin/ffmpeg is tried. If PATH
// is unset, the fixed list is searched; if it is set but empty, the result is an empty path.
std::filesystem::path FindProgram(const char* variable, const char* name)
{
    const char* overridden = std::getenv(variable);
    if (overridden != nullptr && *overridden != '\0')
    {
        return overridden;
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty())
    {
        const size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // With no colon left, this folder is the last one and the loop ends after it.
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (folder.empty())
        {
            continue; // the current folder is never searched
        }
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (IsRunnableProgram(candidate))
        {
            return candidate;
        }
    }
    return {};
}

// Owns at most one descriptor, with -1 meaning none, and closes it on Reset or destruction.
// Copying is deleted, so no descriptor is closed twice.
class CFd
{
public:
    CFd() = default;
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd() { Reset(); }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;

    int Get() const { return m_fd; }
    void Reset(int fd = -1)
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// posix_spawn's attribute and file-action records, released on every path.
class CSpawnSetup
{
public:
    // Each init's success is kept separately, so the destructor destroys only what was
    // initialised. Ready is false if either init failed.
    CSpawnSetup()
    {
        m_attributesReady = ::posix_spawnattr_init(&m_attributes) == 0;
        m_actionsReady = ::posix_spawn_file_actions_init(&m_actions) == 0;
    }
    ~CSpawnSetup()
    {
        if (m_attributesReady)
        {
            ::posix_spawnattr_destroy(&m_attributes);
        }
        if (m_actionsReady)
        {
            ::posix_spawn_file_actions_destroy(&m_actions);
        }
    }
    CSpawnSetup(const CSpawnSetup&) = delete;
    CSpawnSetup& operator=(const CSpawnSetup&) = delete;

    bool Ready() const { return m_attributesReady && m_actionsReady; }

    posix_spawnattr_t m_attributes{};
    posix_spawn_file_actions_t m_actions{};

private:
    bool m_attributesReady = false;
    bool m_actionsReady = false;
};

bool PrepareSpawn(CSpawnSetup& setup, const CProcessCommand& command, int outputFd)
{
    if (!setup.Ready())
    {
        return false;
    }
    // Its own process group, so that a stop also reaches anything the program started; clean
    // signal state, whatever the host did with its own.
    sigset_t none;
    // An empty mask unblocks every signal in the child, even those the parent blocks.
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2})
    {
        sigaddset(&defaults, signal);
    }
    // SETPGROUP with group 0 makes the child lead a new group whose id is its pid, which is why
    // Run signals -pid.
    const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (::posix_spawnattr_setflags(&setup.m_attributes, flags) != 0 ||
        ::posix_spawnattr_setpgroup(&setup.m_attributes, 0) != 0 ||
        ::posix_spawnattr_setsigmask(&setup.m_attributes, &none) != 0 ||
        ::posix_spawnattr_setsigdefault(&setup.m_attributes, &defaults) != 0)
    {
        return false;
    }
    posix_spawn_file_actions_t* actions = &setup.m_actions;
    // The child's input and error streams are /dev/null, so the program neither waits for input
    // nor blocks on an unread error stream.
    if (::posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
        ::posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0) != 0)
    {
        return false;
    }
    // dup2 puts the descriptor on 1 in the child; the O_CLOEXEC original closes at exec, so only
    // descriptor 1 keeps the pipe or file open there.
    const int result =
        outputFd >= 0 ? ::posix_spawn_file_actions_adddup2(actions, outputFd, 1)
                      : ::posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
    if (result != 0)
    {
        return false;
    }
    // The change of folder is done in the child only, so the caller's working folder never moves.
    if (!command.m_workingFolder.empty() &&
        ::posix_spawn_file_actions_addchdir_np(actions, command.m_workingFolder.c_str()) != 0)
    {
        return false;
    }
    return true;
}

// Reads what is there without blocking; false once the pipe is closed.
bool DrainPipe(int fd, const std::function<void(std::string_view)>& sink)
{
    char buffer[4096];
    for (;;)
    {
        // Each chunk of up to 4096 bytes goes to the sink at once. Reading stops on end of file
        // (0, giving false), on an empty non-blocking pipe (true) or on any other error (false).
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got > 0)
        {
            sink(std::string_view(buffer, static_cast<size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        return got < 0 && errno == EAGAIN; // EWOULDBLOCK is the same value on Linux
    }
}

} // namespace

bool IsRunnableProgram(const std::filesystem::path& program)
{
    struct stat info = {};
    // stat follows symbolic links, so a link to an executable file passes.
    return !program.empty() && ::stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(program.c_str(), X_OK) == 0;
}

std::filesystem::path EncoderProgramPath()
{
    return FindProgram("CLIPVANE_FFMPEG", "ffmpeg");
}

std::filesystem::path ProbeProgramPath()
{
    return FindProgram("CLIPVANE_FFPROBE", "ffprobe");
}

// These default hooks throw output away and never ask for a stop.
void CMediaProcess::OnProcessOutput(std::string_view /*bytes*/)
{
}

int CMediaProcess::OnProcessPoll()
{
    return 0;
}

int CMediaProcess::Run(const CProcessCommand& command, const CommandWord* commandWord)
{
    // No descriptor is opened and nothing is spawned unless the program passes this check.
    if (!IsRunnableProgram(command.m_program))
    {
        return -1;
    }

    CFd readEnd;
    CFd outputFd;
    // When both m_readOutput and m_outputFile are set, the pipe is used and the file is never
    // created.
    if (command.m_readOutput)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
        {
            return -1;
        }
        readEnd.Reset(fds[0]);
        // The read end is made non-blocking so that DrainPipe returns once the pipe is empty
        // instead of waiting for more.
        outputFd.Reset(fds[1]);
        ::fcntl(readEnd.Get(), F_SETFL, ::fcntl(readEnd.Get(), F_GETFL) | O_NONBLOCK);
    }
    else if (!command.m_outputFile.empty())
    {
        // O_NOFOLLOW makes the open fail if the name is a symbolic link, O_TRUNC empties an
        // existing file, and a new file gets mode 0600.
        outputFd.Reset(::open(command.m_outputFile.c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (outputFd.Get() < 0)
        {
            return -1;
        }
    }

    CSpawnSetup setup;
    if (!PrepareSpawn(setup, command, outputFd.Get()))
    {
        return -1;
    }
    // words keeps writable copies alive for the spawn, because argv takes char pointers. Its first
    // word is the program's path, used as argv[0].
    std::vector<std::string> words;
    words.reserve(command.m_arguments.size() + 1);
    words.push_back(command.m_program.string());
    words.insert(words.end(), command.m_arguments.begin(), command.m_arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
    {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (::posix_spawn(&pid, command.m_program.c_str(), &setup.m_actions, &setup.m_attributes,
                      argv.data(), environ) != 0)
    {
        return -1;
    }
    outputFd.Reset(); // the child holds the write end now

    const auto sink = [this](std::string_view bytes) { OnProcessOutput(bytes); };
    using Clock = std::chrono::steady_clock;
    auto nextPoll = Clock::now() + kCommandPollStep;
    std::optional<Clock::time_point> killAt;
    bool stopRequested = false;
    bool reaped = false;
    int status = 0;
    for (;;)
    {
        // Once the pipe is closed, each pass sleeps the 10 ms instead of polling.
        if (readEnd.Get() >= 0)
        {
            pollfd entry{readEnd.Get(), POLLIN, 0};
            // poll also reports a hang-up; when DrainPipe then sees the end, the read end is
            // dropped.
            if (::poll(&entry, 1, kStepMilliseconds) > 0 && !DrainPipe(readEnd.Get(), sink))
            {
                readEnd.Reset();
            }
        }
        else
        {
            ::usleep(kStepMilliseconds * 1000);
        }

        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
        {
            reaped = true;
            break;
        }
        if (ended < 0 && errno != EINTR)
        {
            break; // someone else reaped it; its exit code is lost
        }

        const auto now = Clock::now();
        // After the grace period the whole group is killed, and the child is waited for with
        // blocking calls, retrying on EINTR.
        if (killAt && now >= *killAt)
        {
            ::kill(-pid, SIGKILL);
            pid_t waited = -1;
            do
            {
                waited = ::waitpid(pid, &status, 0);
            } while (waited < 0 && errno == EINTR);
            reaped = waited == pid;
            break;
        }
        if (now >= nextPoll)
        {
            nextPoll = now + kCommandPollStep;
            const bool cancel = commandWord != nullptr && commandWord->load() == kCommandCancel;
            // Setting killAt blocks a second SIGTERM. stopRequested is set only for an
            // OnProcessPoll stop, because a cancel is reported through the command word at the
            // end. Example: a cancel at time t sends SIGTERM, and SIGKILL follows at t+10 s if the
            // child is still running.
            if (!killAt && (cancel || OnProcessPoll() == 1))
            {
                stopRequested = !cancel;
                ::kill(-pid, SIGTERM);
                killAt = now + kTerminateGrace;
            }
        }
    }
    if (readEnd.Get() >= 0)
    {
        // This last read picks up output written just before the exit.
        DrainPipe(readEnd.Get(), sink);
    }
    if (killAt)
    {
        // Whatever else the program started goes with it.
        ::kill(-pid, SIGKILL);
    }

    // Any command word other than run gives 1, even when the program exited with 0.
    if ((commandWord != nullptr && commandWord->load() != kCommandRun) || stopRequested)
    {
        return 1;
    }
    return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

} // namespace clipvane
