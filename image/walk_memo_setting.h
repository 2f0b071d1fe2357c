// What a caller of the reader sets of its walk memo (when it answers, how
// much memory it may hold) and reads of it (built, failed, bytes held).
// The memo itself, which only the reader holds, is in walk_memo.h.
#pragma once

#include <cstdint>

// When the memo answers: automatic once walks past 64 records have cost
// about what a build costs, so that a file with a few long walks never pays
// for one; always at the first walk past 64 records; off: never, every walk
// is made in full. The answers are the same in every mode.
enum class WalkMemoTrigger { automatic, always, off };

// The capacity that follows the file: 12 times its size plus 8 MiB.
inline constexpr std::int64_t kWalkMemoCapacityOfFile = 0;

// The memo as it stands, for benchmarks and tests.
struct WalkMemoState {
    bool built = false;              // it answers the walks past 64 records
    bool failed = false;             // refused for this file: every walk is made in full
    std::int64_t bytesHeld = 0;      // its memory now
    std::int64_t peakBytes = 0;      // its memory at most, a failed build's included
    std::int64_t recordsPassed = 0;  // the records its build passed
    bool holdsCopy = false;          // it keeps a copy of the file, which every read then uses
    // Where the heap refused it memory as it was built: it answers walks up
    // to the records there, and a walk goes on plainly from the first record
    // it reaches from there on. -1 when it holds every record.
    std::int64_t heldUpTo = -1;
};
