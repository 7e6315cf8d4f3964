#pragma once

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

// Work the window need not wait for (making thumbnails, indexing a folder)
// runs on threads of its own, `niceSteps` nice steps below the GUI and render
// threads, so that the window's loading and drawing go first when both want a
// core. Four steps give such a thread about 40% of the time a thread of the
// window gets; ten steps (a tenth) or idle priority (SCHED_IDLE) left a
// window that draws without a pause (a fast scroll) with few thumbnails.
// Linux gives each thread its own nice value and takes none back without a
// right, so these threads are never lent to other work.
namespace Background {

constexpr int niceSteps = 4;

// Lowers the calling thread by niceSteps, the first time it is called there.
void lowerThisThread();

// A pool of threads for background work of one kind, up to `maxThreads` (the
// cores when 0). It lasts as long as the process; work still running when the
// application object goes away is waited for then, as Qt does for its shared
// pool, while what the work uses still exists.
QThreadPool *newPool(int maxThreads = 0);

// Runs `work` on a thread of `pool` (one that serves background work only),
// lowered first. A thread that waits for the result before a pool thread took
// the work runs it itself (Qt does so), and stays as it is.
template <typename Work>
auto run(QThreadPool *pool, Work work)
{
    return QtConcurrent::run(pool, [pool, work = std::move(work)]() mutable {
        if (pool->contains(QThread::currentThread()))
            lowerThisThread();
        return work();
    });
}

} // namespace Background
