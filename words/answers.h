// What d88cut gets of a file, as the family says it, written once for
// d88info's table and d88merge's lines: "complete"; "nothing: REASON";
// "all N bytes, but K sectors marked: ..."; "N bytes; Z of S bytes are
// zeros: REASON", the bytes from the disk and the zeros after them adding
// up to the file, as d88cut says them. Strings: for the programs that
// allocate (not d88cut, which says its breaks itself).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disks/run_break.h"
#include "words/findings.h"

// "track absent at track 16 (C8 H0 R3)" (formatRunBreak).
std::string runBreakText(const RunBreak& stop);
// "track absent": the reason without its place (formatBreakReason).
std::string breakReasonText(const RunBreak& stop);

// "1 sector marked: status 0xB0, data CRC error at track 1 (C0 H1 R5)":
// the first three of them and how many more.
std::string markedSectorsText(const std::vector<MarkedSector>& marked);

// The answer for a file of `size` bytes whose run has the verdict, the
// bytes delivered, the zeros d88cut writes past the break, the break and
// the sectors marked.
std::string fileAnswerText(Verdict verdict, std::int32_t size, std::int32_t delivered,
                           std::int32_t zeroBytes, const RunBreak& stop,
                           const std::vector<MarkedSector>& marked);
