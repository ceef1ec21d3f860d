#include "Posix.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

bool posix::FinishesWithin(const std::function<void()>& work, std::chrono::milliseconds bound)
{
    struct Finish {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };
    // Shared: a thread given up on may still finish after the caller has gone on.
    const auto finish = std::make_shared<Finish>();
    try {
        std::thread([finish, work] {
            work();
            const std::lock_guard<std::mutex> lock(finish->lock);
            finish->finished = true;
            finish->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        work(); // no thread to be had: unbounded, as SDL itself would wait
        return true;
    }
    std::unique_lock<std::mutex> lock(finish->lock);
    return finish->done.wait_for(lock, bound, [&] { return finish->finished; });
}
