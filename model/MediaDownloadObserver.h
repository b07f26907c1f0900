#pragma once

#include <memory>

namespace clipvane
{

class CMediaDownloadTask;

// How a running download reports to its host. Called on worker threads.
class CMediaDownloadObserver
{
public:
    virtual ~CMediaDownloadObserver() = default;

    // A further task made while choosing entries; the host adds and starts it. False when it
    // refuses the task, which is then dropped.
    virtual bool OnNewTask(std::unique_ptr<CMediaDownloadTask> task) = 0;
};

} // namespace clipvane
