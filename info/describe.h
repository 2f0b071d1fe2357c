// What d88info's writers share: the words of words.h as strings, and
// readable forms of raw header bytes and paths.
#pragma once

#include <string>
#include <vector>

#include "disks/run_break.h"
#include "image/d88_image.h"
#include "info/report.h"
#include "words/findings.h"
#include "words/words.h"
#include "words/words_text.h"

// printf into a string of whatever length the text takes.
std::string format(const char* pattern, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// An image's number as everything a person reads gives it: image 1 is the
// file's first, as file 1 is the first file given. (The reader and the
// JSON count from 0.)
constexpr int shownImage(int index) { return index + 1; }
// A disk of the set as the set summary and --check name it: "disk A",
// "disk B", "disk C", "user disk" (kindName, disk A without its gloss).
const char* setDiskName(DiskKind kind);

// Image numbers shown the same way.
std::vector<int> shownImages(std::vector<int> indexes);

std::string sectorText(const SectorHeader& s);    // "C0 H0 R2 N1"
std::string addressText(const SectorAddress& a);  // "track 16 (C8 H0 R3)"
// "complete", or why and where a run stopped ("track absent at track 16 ...").
std::string breakText(const RunBreak& stop);
// The line of an oddity ("track 3: C1 H1 R5 N1: status 0xB0").
std::string oddityText(const Oddity& odd);
// The line of an oddity shown, a run of tracks in one ("tracks 74-79 (C37
// H0 - C39 H1): past the end of the file").
std::string oddityText(const ShownOddity& line);
// What the file is read as where a report says it: for a raw 2D dump
// always ("raw 2D dump of 327680 bytes, read as the D88 image of its
// sectors"), for a D88 file only where its name suggests a dump ("D88");
// either way followed by why, in parentheses, where the name suggests the
// other ("(by its bytes, not by its name)"). "" for a D88 file by its name.
std::string containerText(const FileHead& file);
// How a dump falls short of a whole one, or runs past it ("27680 bytes
// short: tracks 73-79 (C36 H1 - C39 H1) missing, track 73 from R4 on");
// "" for a whole dump and a D88 file.
std::string dumpText(const FileHead& file);
// "1 sector marked: status 0xB0 at track 1 (C0 H1 R5)": how many sectors
// of a file's run are marked, the first few of them, and how many more.
std::string markedText(const std::vector<MarkedSector>& marked);
// What d88cut gets for a file of a layout, as d88info's table says it:
// "complete", "nothing: BREAK", "all N bytes, but MARKED", or "G bytes; Z of
// SIZE bytes are zeros: BREAK" (G + Z = SIZE; "; MARKED" after it where a
// sector of the run is marked).
std::string entryText(const EntryReport& e);
// The codes of the flags set, in bit order, joined by ','.
std::string sectorFlagNames(unsigned flags);

// A disk name (or the signature's bytes) as it may be shown: the decoded
// Shift-JIS text shown as readablePath shows text; where it cannot be
// decoded, or holds a hidden control (a C1 or bidirectional one), its
// printable ASCII with every other byte, the backslash too, as \xHH.
std::string readableText(const std::string& bytes);
// Two upper-case hex digits a byte.
std::string hexBytes(const std::string& bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool isUtf8(const std::string& bytes);
// A path as it may be shown on a terminal or a page: UTF-8 characters as
// they are; every byte of a hidden control (C0, DEL, C1, a bidirectional
// one: isHiddenControl) or of an invalid sequence as \xHH, so that no byte
// of a file name reaches the terminal raw; and a backslash that could be
// read as the start of an escape (one followed by x, by another backslash
// or by an escape) as \\, so that "\x41" is always the byte 0x41 and a
// name written as those four characters shows as "\\x41". Any other
// backslash stays as it is, as in a Windows path.
// The rules are words.h's (formatReadablePath, formatHeaderText), which
// every program of the family shows names by.
std::string readablePath(const std::string& bytes);
