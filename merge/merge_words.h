// What a merge says, in the family's words: the line of each disk merged,
// of each run of sectors that is not whole or that the copies disagree on,
// and of each image not merged. Each line is without the program's name and
// without a line feed; copies are named by the shown names of their files
// ("b2.d88 image 0"), images numbered from 0 as d88info numbers them.
#pragma once

#include <string>
#include <vector>

#include "merge/merge_plan.h"

namespace merge {

// The shown names of the files added, in the order they were added.
using FileNames = std::vector<std::string>;

// "b2.d88 image 1".
std::string copyName(const CopyRef& copy, const FileNames& names);

// "status 0xB0, data CRC error", or "status 0x42" for a value of no known
// meaning, in the family's words (words/words.h).
std::string statusText(int status);

// What d88cut gets of a file of the merged disk, in d88info's words:
// "complete", "nothing: track absent at track 16 (C8 H0 R3)", "40448 bytes;
// 512 of 40960 bytes are zeros: sector missing at track 16 (C8 H0 R1)", "all 4096 bytes,
// but 1 sector marked: status 0xB0, data CRC error at track 21 (C10 H1 R5)".
std::string fileAnswer(const MergedFile& file);

// The line of a disk merged into `out`: "disk B from 3 copies (b1.d88
// image 0, ...) -> out.d88: all 3 files whole", or which are whole and
// which are not and why.
std::string diskLine(const MergedDisk& disk, const FileNames& names, const std::string& out);

// The lines about a disk's sectors, in disk order: the copies outvoted, the
// conflicts, the sectors kept as the best copy has them and those no copy
// holds, each run of neighbouring sectors alike in all of that said once
// ("disk B: tracks 18-79 (C9 H0 - C39 H1): no copy holds them: track past
// the end of the file in b1.d88 image 0 (in TEMBRA2)"), with the files of
// the disk those sectors lie in.
std::vector<std::string> sectorLines(const MergedDisk& disk, const FileNames& names);

// "b.d88 image 2: not merged: a user disk (only disks A, B and C are merged)".
std::string notMergedLine(const NotMerged& note, const FileNames& names);

}  // namespace merge
