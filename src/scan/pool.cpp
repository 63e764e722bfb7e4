#include "scan/pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vd::scan {

namespace {

unsigned default_threads() {
    unsigned n = std::thread::hardware_concurrency();
    return std::clamp(n, 1u, 8u);
}

// Worker threads that sleep between jobs. A job is a count and a task; every
// worker takes part in every job (taking indices until none is left), and the
// caller takes part too, so a job never waits for a sleeping thread to start
// work, only for the calls already running to end.
class Pool {
public:
    ~Pool() { stop(); }

    void resize(unsigned total) {
        std::lock_guard<std::mutex> job(job_lock_);
        if (total == wanted_) return;
        stop();
        wanted_ = total;
    }
    unsigned size() {
        std::lock_guard<std::mutex> job(job_lock_);
        return wanted_;
    }

    void run(std::size_t count, detail::Task task) {
        std::lock_guard<std::mutex> job(job_lock_);
        if (count == 0) return;
        if (wanted_ <= 1 || count == 1) {
            for (std::size_t i = 0; i < count; ++i) task(i);
            return;
        }
        if (workers_.empty()) start(wanted_ - 1);
        if (workers_.empty()) {
            for (std::size_t i = 0; i < count; ++i) task(i);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(lock_);
            task_ = task;
            count_ = count;
            next_.store(0, std::memory_order_relaxed);
            busy_ = workers_.size();
            ++generation_;
        }
        wake_.notify_all();
        work(task, count);
        std::unique_lock<std::mutex> lock(lock_);
        done_.wait(lock, [&] { return busy_ == 0; });
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    void work(detail::Task task, std::size_t count) {
        for (;;) {
            std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            try {
                task(i);
            } catch (...) {
                // A call that throws (memory running out, say) ends the job:
                // no index is taken after it, and the caller rethrows the
                // first such exception once every running call has returned.
                std::lock_guard<std::mutex> lock(lock_);
                if (!failure_) failure_ = std::current_exception();
                next_.store(count, std::memory_order_relaxed);
            }
        }
    }

    void start(unsigned n) {
        std::uint64_t now;
        {
            std::lock_guard<std::mutex> lock(lock_);
            quit_ = false;
            now = generation_;
        }
        // Each worker waits for a job after `now`, however late it starts.
        // A thread the system cannot start leaves the work to those it did.
        for (unsigned k = 0; k < n; ++k) {
            try {
                workers_.emplace_back([this, now] { loop(now); });
            } catch (const std::system_error&) {
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        for (auto& t : workers_) t.join();
        workers_.clear();
    }

    void loop(std::uint64_t seen) {
        for (;;) {
            detail::Task task;
            std::size_t count;
            {
                std::unique_lock<std::mutex> lock(lock_);
                wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
                task = task_;
                count = count_;
            }
            work(task, count);
            std::lock_guard<std::mutex> lock(lock_);
            if (--busy_ == 0) done_.notify_one();
        }
    }

    std::mutex job_lock_;  // one job at a time
    unsigned wanted_ = default_threads();
    std::vector<std::thread> workers_;

    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::uint64_t generation_ = 0;
    bool quit_ = false;
    detail::Task task_{};
    std::size_t count_ = 0;
    std::size_t busy_ = 0;
    std::atomic<std::size_t> next_{0};
    std::exception_ptr failure_;  // the first exception of the job
};

Pool& pool() {
    static Pool p;
    return p;
}

}  // namespace

void set_threads(unsigned n) { pool().resize(std::clamp(n, 1u, 256u)); }
unsigned threads() { return pool().size(); }

namespace detail {
void run(std::size_t count, Task task) { pool().run(count, task); }
}  // namespace detail

}  // namespace vd::scan
