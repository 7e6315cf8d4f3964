#include "shared/background.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

void Background::lowerThisThread()
{
    // A new thread takes its nice value from the one that made it, so the
    // threads a lowered one starts are lowered too. Raising it needs no right.
    thread_local const bool lowered = [] {
        const pid_t thread = pid_t(gettid());
        return setpriority(PRIO_PROCESS, thread, std::min(19, getpriority(PRIO_PROCESS, thread) + niceSteps)) == 0;
    }();
    Q_UNUSED(lowered);
}

namespace {

void waitForPools();

// Every background pool, waited for when the application object goes away.
class Pools
{
public:
    Pools() { qAddPostRoutine(waitForPools); }
    void add(QThreadPool *pool)
    {
        std::lock_guard lock(m_mutex);
        m_pools.push_back(pool);
    }
    void waitForAll()
    {
        std::vector<QThreadPool *> pools;
        {
            std::lock_guard lock(m_mutex);
            pools = m_pools;
        }
        for (QThreadPool *pool : pools)
            pool->waitForDone();
    }
    ~Pools() { waitForAll(); }  // a process without an application object

private:
    std::mutex m_mutex;
    std::vector<QThreadPool *> m_pools;
};

Pools &pools()
{
    static Pools all;
    return all;
}

void waitForPools()
{
    pools().waitForAll();
}

} // namespace

QThreadPool *Background::newPool(int maxThreads)
{
    auto *pool = new QThreadPool;
    if (maxThreads > 0)
        pool->setMaxThreadCount(maxThreads);
    pools().add(pool);
    return pool;
}
