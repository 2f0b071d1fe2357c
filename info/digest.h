// Checksums of the files d88cut writes, as lists of known-good dumps carry
// them: CRC-32 (the zip and PNG polynomial) and SHA-1. One small interface
// over a kept library per platform: zlib and OpenSSL's libcrypto on POSIX
// (digest_posix.cpp), zlib and the system's CNG (bcrypt) on Windows
// (digest_windows.cpp); a build for another platform (the browser page)
// supplies its own computeDigest.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct FileDigest {
    bool valid = false;  // false: not computed, or the library failed
    std::uint32_t crc32 = 0;
    std::uint8_t sha1[20] = {};
};

// Both checksums of `size` bytes at `data`; `valid` false when the
// library reports a failure. Safe on several threads at once.
FileDigest computeDigest(const std::uint8_t* data, std::size_t size);

// Gives back what computeDigest keeps for the calling thread; a thread
// that hashes calls it before it ends.
void endDigestThread();

// The CRC-32 through zlib (crc32_zlib.cpp), shared by the native digests.
std::uint32_t zlibCrc32(const std::uint8_t* data, std::size_t size);

// Lower-case hex: 8 digits of the CRC-32, 40 of the SHA-1 ("" when not
// valid).
std::string crc32Hex(const FileDigest& digest);
std::string sha1Hex(const FileDigest& digest);

// Checksums computed beside the examination (digestQueue(), the run's
// one queue): on a few threads of their own where the platform gives them, so that the hashing of
// one image's files overlaps the reading of the next (SHA-1 alone costs about what the whole
// examination of a disk does); at once, on the caller's thread, in the page and where no thread can
// be started. Either way the figures are computeDigest's.
class DigestQueue {
public:
    DigestQueue();
    // Finishes every job queued, then ends the threads.
    ~DigestQueue();
    DigestQueue(const DigestQueue&) = delete;
    DigestQueue& operator=(const DigestQueue&) = delete;

    // Queues the checksums of `size` bytes at `data` into *out; the bytes
    // must stay as they are, and *out untouched, until waitFor has returned
    // for the ticket given back. The job waits for submit.
    std::uint64_t add(const std::uint8_t* data, std::size_t size, FileDigest* out);
    // Hands the jobs added since the last call to the threads: once for a
    // batch (an image's files), as waking a thread costs more than hashing
    // a small file.
    void submit();
    // Returns once the job of `ticket`, and every job queued before it, is
    // done.
    void waitFor(std::uint64_t ticket);
    // Whether that is so already.
    bool isDone(std::uint64_t ticket);

private:
    struct Job {
        std::uint64_t ticket;
        const std::uint8_t* data;
        std::size_t size;
        FileDigest* out;
    };
    void work();
    // Takes the first batch off the queue (the lock held), hashes its files
    // with the lock released, and counts it done with the lock held again.
    void hashFrontBatch(std::unique_lock<std::mutex>& lock);
    // Hashes a batch's files; then, with the lock held, counts it done.
    static void compute(const std::vector<Job>& batch);
    void markDone(const std::vector<Job>& batch);
    // The threads, started with the first job: a report without checksums
    // starts none.
    void start();

    std::mutex mutex_;
    std::condition_variable jobWaiting_;  // for the threads
    std::condition_variable jobDone_;     // for waitFor
    bool waiting_ = false;                // someone waits for a job to be done
    // Batches of jobs, each taken by one thread whole: a thread locks the
    // queue once a batch, not once a file.
    std::deque<std::vector<Job>> batches_;
    std::vector<Job> batch_;  // added, not yet submitted
    std::uint64_t queued_ = 0;
    // Every job up to this ticket is done; the batches done out of turn, by
    // their first and last tickets.
    std::uint64_t doneUpTo_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> doneAhead_;
    bool stopping_ = false;
    bool started_ = false;
    std::vector<std::thread> workers_;
};

// The run's queue: its threads start with its first job and stay until the
// process ends.
DigestQueue& digestQueue();
