// The build of the walk memo's tables. Not part of the reader's interface.
#pragma once

#include <cstdint>

#include "image/walk_memo_arena.h"
#include "image/walk_memo_tables.h"

// Reads `fileSize` bytes of the file from `source`, front to back, and
// follows the walks from every start in `tables` (ascending, without
// repeats, none yet in a stretch) at once, filling in the rest of the
// tables. Every piece comes from `arena`: the build's own go back before it
// returns, the tables' stay in `tables` for the memo to give back, built or
// not. False where memory cannot be had within the arena's limit (the copy
// of the file, when the build holds one, goes back first and the build
// reads on without it) and for walks past 4 GiB.
bool buildMemoTables(MemoArena& arena, MemoTables& tables, std::int64_t fileSize,
                     const RecordSource& source);
