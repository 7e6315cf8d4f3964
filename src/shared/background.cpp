#include "shared/background.h"

#include <algorithm>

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
