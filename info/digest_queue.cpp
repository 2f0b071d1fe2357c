#include "info/digest.h"

#include <algorithm>
#include <system_error>

#if !defined(__EMSCRIPTEN__)
namespace {

// Enough to keep up with the examination of one disk after another: SHA-1
// of a disk's files takes about as long as examining the disk.
constexpr unsigned kMostWorkers = 2;

}  // namespace
#endif

DigestQueue::DigestQueue() = default;

void DigestQueue::start() {
    if (started_) {
        return;
    }
    started_ = true;
#if !defined(__EMSCRIPTEN__)
    // The page's module has no threads, and its checksums come from the
    // page's own libraries, called on the module's thread.
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned workers = std::max(1u, std::min(kMostWorkers, cores > 1 ? cores - 1 : 1u));
    for (unsigned i = 0; i < workers; ++i) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // fewer threads, or none: then every job is done as it is queued
        }
    }
#endif
}

DigestQueue::~DigestQueue() {
    submit();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    jobWaiting_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

std::uint64_t DigestQueue::add(const std::uint8_t* data, std::size_t size, FileDigest* out) {
    start();
    if (workers_.empty()) {
        *out = computeDigest(data, size);
        doneUpTo_ = ++queued_;
        return queued_;
    }
    batch_.push_back({++queued_, data, size, out});
    return queued_;
}

void DigestQueue::submit() {
    if (batch_.empty()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        batches_.push_back(std::move(batch_));
    }
    batch_.clear();
    jobWaiting_.notify_one();
}

void DigestQueue::waitFor(std::uint64_t ticket) {
    submit();
    std::unique_lock<std::mutex> lock(mutex_);
    while (doneUpTo_ < ticket) {
        if (!batches_.empty()) {
            // A batch no thread has taken yet (on a busy machine the
            // system may not run them for a while): hashed here rather
            // than waited for.
            hashFrontBatch(lock);
            continue;
        }
        waiting_ = true;
        jobDone_.wait(lock);
        waiting_ = false;
    }
}

void DigestQueue::hashFrontBatch(std::unique_lock<std::mutex>& lock) {
    const std::vector<Job> batch = std::move(batches_.front());
    batches_.pop_front();
    lock.unlock();
    compute(batch);
    lock.lock();
    markDone(batch);
}

void DigestQueue::compute(const std::vector<Job>& batch) {
    for (const Job& job : batch) {
        *job.out = computeDigest(job.data, job.size);
    }
}

void DigestQueue::markDone(const std::vector<Job>& batch) {
    doneAhead_.emplace_back(batch.front().ticket, batch.back().ticket);
    // The batches done in a row from the last ticket counted on.
    for (bool advanced = true; advanced;) {
        advanced = false;
        for (auto at = doneAhead_.begin(); at != doneAhead_.end(); ++at) {
            if (at->first == doneUpTo_ + 1) {
                doneUpTo_ = at->second;
                doneAhead_.erase(at);
                advanced = true;
                break;
            }
        }
    }
    if (waiting_) {
        jobDone_.notify_all();
    }
}

bool DigestQueue::isDone(std::uint64_t ticket) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return doneUpTo_ >= ticket;
}

void DigestQueue::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        jobWaiting_.wait(lock, [&] { return stopping_ || !batches_.empty(); });
        if (batches_.empty()) {
            endDigestThread();
            return;  // stopping, and nothing left
        }
        hashFrontBatch(lock);
    }
}

DigestQueue& digestQueue() {
    static DigestQueue queue;
    return queue;
}
