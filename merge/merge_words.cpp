#include "merge/merge_words.h"

#include <cstdio>

#include "disks/road.h"
#include "words/answers.h"
#include "words/words.h"

namespace merge {

namespace {

std::string number(long long value) { return std::to_string(value); }

const char* diskName(DiskKind kind) {
    return kind == DiskKind::systemDisk ? "disk A" : kindName(kind);
}

std::string breakText(const RunBreak& stop) { return runBreakText(stop); }

// A record's marks without their place: "status 0xB0, data CRC error",
// "deleted-data mark 0x10", or both joined by "and"; "" for none.
std::string marksText(int status, int deleted) {
    if (status == 0 && deleted == 0) {
        return "";
    }
    // The family's words for a marked sector, its place left off.
    char text[kSectorAddressTextBytes + 64];
    formatMarkedSector(SectorAddress{0, 0, 0, 0, 0}, status, deleted, text, sizeof text);
    const std::string marks = text;
    return marks.substr(0, marks.rfind(" at "));
}

// Why a copy lacks a sector, without the place: the words of a broken run,
// a track's own reason or the sector missing.
std::string missingText(const CopySector& read) {
    RunBreak why;
    const bool trackWide =
        read.reason == BreakReason::trackAbsent || read.reason == BreakReason::trackOutside ||
        read.reason == BreakReason::trackPastFile || read.reason == BreakReason::trackEmpty;
    why.reason = trackWide ? read.reason : BreakReason::sectorMissing;
    why.cutByFileEnd = read.cutByFileEnd;
    return breakReasonText(why);
}

// What a copy holds of a sector it does not hold whole, without the place.
std::string heldText(const CopySector& read) {
    if (read.holding != Holding::cut) {
        return marksText(read.status, read.deleted);
    }
    RunBreak cut;
    cut.reason = BreakReason::sectorShort;
    cut.got = read.got;
    cut.wanted = kSectorBytes;
    cut.cutByFileEnd = read.cutByFileEnd;
    const std::string text = breakReasonText(cut);
    const std::string marks = marksText(read.status, read.deleted);
    return marks.empty() ? text : text + "; " + marks;
}

std::string joined(const std::vector<std::string>& parts, const char* between) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : between) + part;
    }
    return text;
}

// "b1.d88 image 1, set.d88 images 1-64": copies, those of one file with
// images that follow each other as one range, as d88info says places;
// images count from 1, as in everything the family says.
std::string copiesText(const std::vector<CopyRef>& copies, const FileNames& names) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < copies.size()) {
        std::size_t j = i;
        while (j + 1 < copies.size() && copies[j + 1].file == copies[i].file &&
               copies[j + 1].image == copies[j].image + 1) {
            ++j;
        }
        if (j == i) {
            parts.push_back(copyName(copies[i], names));
        } else {
            const std::string file = copies[i].file < names.size() ? names[copies[i].file] : "?";
            parts.push_back(file + " images " + number(copies[i].image + 1) + "-" +
                            number(copies[j].image + 1));
        }
        i = j + 1;
    }
    return joined(parts, ", ");
}

// Sectors a..b (indexes, a <= b) as a place: whole tracks as "tracks 18-79
// (C9 H0 - C39 H1)" or "track 16 (C8 H0)", sectors of one track as "track
// 16 (C8 H0 R3)" or "track 16 (C8 H0 R3-R5)", else the first and the last.
std::string rangeText(int a, int b) {
    const int ta = a / kSectorsPerTrack;
    const int tb = b / kSectorsPerTrack;
    const int ra = a % kSectorsPerTrack + 1;
    const int rb = b % kSectorsPerTrack + 1;
    char text[128];
    if (ra == 1 && rb == kSectorsPerTrack) {
        if (ta == tb) {
            std::snprintf(text, sizeof text, "track %d (C%d H%d)", ta, ta / 2, ta % 2);
        } else {
            std::snprintf(text, sizeof text, "tracks %d-%d (C%d H%d - C%d H%d)", ta, tb, ta / 2,
                          ta % 2, tb / 2, tb % 2);
        }
    } else if (a == b) {
        std::snprintf(text, sizeof text, "track %d (C%d H%d R%d)", ta, ta / 2, ta % 2, ra);
    } else if (ta == tb) {
        std::snprintf(text, sizeof text, "track %d (C%d H%d R%d-R%d)", ta, ta / 2, ta % 2, ra, rb);
    } else {
        std::snprintf(text, sizeof text, "track %d (C%d H%d R%d) - track %d (C%d H%d R%d)", ta,
                      ta / 2, ta % 2, ra, tb, tb / 2, tb % 2, rb);
    }
    return text;
}

// For each sector of a disk, the files of its table whose run reads it.
std::vector<std::vector<const LayoutEntry*>> filesBySector(DiskKind kind) {
    std::vector<std::vector<const LayoutEntry*>> files(static_cast<std::size_t>(kSectors));
    const Geometry geometry;
    for (const LayoutEntry& entry : tableEntries(layoutOf(kind))) {
        SectorAddress at = layoutStart(entry);
        for (std::int32_t done = 0; done < entry.size; done += kSectorBytes) {
            const int index = sectorIndex(at);
            if (index >= 0) {
                files[static_cast<std::size_t>(index)].push_back(&entry);
            }
            at = nextSectorAddress(at, geometry);
        }
    }
    return files;
}

// " (in TEMBRA2, TEMBRA3)": the files that sectors a..b lie in, in table order.
std::string filesText(const std::vector<std::vector<const LayoutEntry*>>& bySector, DiskKind kind,
                      int a, int b) {
    std::vector<std::string> names;
    for (const LayoutEntry& entry : tableEntries(layoutOf(kind))) {
        bool in = false;
        for (int index = a; index <= b && !in; ++index) {
            for (const LayoutEntry* file : bySector[static_cast<std::size_t>(index)]) {
                in = in || file == &entry;
            }
        }
        if (in) {
            names.push_back(entry.name);
        }
    }
    return names.empty() ? " (in no file)" : " (in " + joined(names, ", ") + ")";
}

// What is said of one sector, as a key: neighbouring sectors with equal
// keys are said in one line. Empty for a sector all its whole copies agree
// on. Its first number is the outcome; then, copy by copy, what sets it
// apart: the set of bytes it gives (numbered as they first appear), or for a
// sector not whole the state of each copy.
std::vector<int> keyOf(const MergedDisk& disk, int index) {
    const MergedSector& sector = disk.sector(index);
    std::vector<int> key;
    const std::size_t copies = disk.copies().size();
    switch (sector.outcome) {
        case Outcome::agreed:
            return key;
        case Outcome::majority:
        case Outcome::conflict: {
            key.push_back(static_cast<int>(sector.outcome));
            std::vector<int> seen;
            for (std::size_t c = 0; c < copies; ++c) {
                const int set = disk.copySector(c, index).bytesSet;
                int number = -1;
                for (std::size_t k = 0; k < seen.size() && set >= 0; ++k) {
                    number = seen[k] == set ? static_cast<int>(k) : number;
                }
                if (set >= 0 && number < 0) {
                    number = static_cast<int>(seen.size());
                    seen.push_back(set);
                }
                key.push_back(number);
            }
            // Which of them holds: the same pattern with another winner
            // is another line.
            key.push_back(sector.from);
            return key;
        }
        case Outcome::kept: {
            const CopySector& read = disk.copySector(static_cast<std::size_t>(sector.from), index);
            return {static_cast<int>(sector.outcome),
                    sector.from,
                    static_cast<int>(read.holding),
                    read.status,
                    read.deleted,
                    read.got,
                    read.cutByFileEnd ? 1 : 0};
        }
        case Outcome::absent:
            key.push_back(static_cast<int>(sector.outcome));
            for (std::size_t c = 0; c < copies; ++c) {
                const CopySector& read = disk.copySector(c, index);
                key.push_back(static_cast<int>(read.reason) * 2 + (read.cutByFileEnd ? 1 : 0));
            }
            return key;
    }
    return key;
}

// Copies grouped by what each says of a sector, the groups in the order
// their keys first appear.
template <typename Key>
struct CopyGroups {
    std::vector<Key> keys;
    std::vector<std::vector<CopyRef>> copies;

    void add(const Key& key, const CopyRef& copy) {
        std::size_t k = 0;
        while (k < keys.size() && keys[k] != key) {
            ++k;
        }
        if (k == keys.size()) {
            keys.push_back(key);
            copies.emplace_back();
        }
        copies[k].push_back(copy);
    }
};

// "b2.d88 image 1 gives other bytes, outvoted by 2 of the 3 whole copies".
std::string majorityText(const MergedDisk& disk, const FileNames& names, int index) {
    const MergedSector& sector = disk.sector(index);
    const std::vector<CopyRef>& copies = disk.copies();
    std::vector<CopyRef> outvoted;
    const int winner = disk.copySector(static_cast<std::size_t>(sector.from), index).bytesSet;
    for (std::size_t c = 0; c < copies.size(); ++c) {
        const int set = disk.copySector(c, index).bytesSet;
        if (set >= 0 && set != winner) {
            outvoted.push_back(copies[c]);
        }
    }
    return copiesText(outvoted, names) + (outvoted.size() == 1 ? " gives" : " give") +
           " other bytes, outvoted by " + number(sector.winners) + " of the " +
           number(sector.whole) + " whole copies";
}

// The whole copies by the bytes they give, none with more than half of them.
std::string conflictText(const MergedDisk& disk, const FileNames& names, int index) {
    const MergedSector& sector = disk.sector(index);
    const std::vector<CopyRef>& copies = disk.copies();
    CopyGroups<int> bySet;
    for (std::size_t c = 0; c < copies.size(); ++c) {
        const int set = disk.copySector(c, index).bytesSet;
        if (set >= 0) {
            bySet.add(set, copies[c]);
        }
    }
    std::vector<std::string> parts;
    for (const std::vector<CopyRef>& group : bySet.copies) {
        parts.push_back(copiesText(group, names));
    }
    return "conflict: the " + number(sector.whole) +
           " whole copies disagree and no bytes have more than half of them (" +
           joined(parts, "; ") + "); those of the first, " +
           copyName(copies[static_cast<std::size_t>(sector.from)], names) + ", kept";
}

// No copy holds it whole: what the copy kept holds of it.
std::string keptText(const MergedDisk& disk, const FileNames& names, int index, bool one) {
    const MergedSector& sector = disk.sector(index);
    const CopySector& read = disk.copySector(static_cast<std::size_t>(sector.from), index);
    return std::string(one ? "no copy holds it whole; kept as "
                           : "no copy holds them whole; kept as ") +
           copyName(disk.copies()[static_cast<std::size_t>(sector.from)], names) +
           (one ? " has it: " : " has them: ") + heldText(read);
}

// No copy holds it at all: the copies by why they lack it.
std::string absentText(const MergedDisk& disk, const FileNames& names, int index, bool one) {
    const std::vector<CopyRef>& copies = disk.copies();
    CopyGroups<std::string> byReason;
    for (std::size_t c = 0; c < copies.size(); ++c) {
        byReason.add(missingText(disk.copySector(c, index)), copies[c]);
    }
    std::vector<std::string> parts;
    for (std::size_t k = 0; k < byReason.keys.size(); ++k) {
        parts.push_back(byReason.keys[k] + " in " + copiesText(byReason.copies[k], names));
    }
    return std::string(one ? "no copy holds it: " : "no copy holds them: ") + joined(parts, "; ");
}

// The line of sectors a..b, alike as keyOf says, of sector `a`'s kind.
std::string rangeLine(const MergedDisk& disk, const FileNames& names, int a, int b) {
    const bool one = a == b;
    std::string what;
    switch (disk.sector(a).outcome) {
        case Outcome::agreed:
            break;
        case Outcome::majority:
            what = majorityText(disk, names, a);
            break;
        case Outcome::conflict:
            what = conflictText(disk, names, a);
            break;
        case Outcome::kept:
            what = keptText(disk, names, a, one);
            break;
        case Outcome::absent:
            what = absentText(disk, names, a, one);
            break;
    }
    return std::string(diskName(disk.kind())) + ": " + rangeText(a, b) + ": " + what;
}

}  // namespace

std::string copyName(const CopyRef& copy, const FileNames& names) {
    const std::string file = copy.file < names.size() ? names[copy.file] : "?";
    return file + " image " + number(copy.image + 1);
}

std::string statusText(int status) {
    char text[64];
    formatSectorStatus(status, text, sizeof text);
    return text;
}

std::string fileAnswer(const MergedFile& file) {
    return fileAnswerText(file.verdict, file.entry->size, file.delivered, file.zeroBytes, file.stop,
                          file.marked);
}

std::string diskLine(const MergedDisk& disk, const FileNames& names, const std::string& out) {
    const std::size_t count = disk.copies().size();
    std::string line = std::string(diskName(disk.kind())) + " from " +
                       number(static_cast<long long>(count)) +
                       (count == 1 ? " copy (" : " copies (") + copiesText(disk.copies(), names) +
                       ") -> " + out + ": ";
    std::vector<std::string> whole;
    std::vector<std::string> notWhole;
    for (const MergedFile& file : disk.files()) {
        if (file.whole()) {
            whole.push_back(file.entry->name);
        } else {
            notWhole.push_back(std::string(file.entry->name) + " (" + fileAnswer(file) + ")");
        }
    }
    if (notWhole.empty()) {
        return line + "all " + number(static_cast<long long>(whole.size())) + " files whole";
    }
    return line + "whole: " + (whole.empty() ? std::string("none") : joined(whole, ", ")) +
           "; not whole: " + joined(notWhole, ", ");
}

std::vector<std::string> sectorLines(const MergedDisk& disk, const FileNames& names) {
    // Made for the first line: a disk whose copies agree on every sector
    // has none.
    std::vector<std::vector<const LayoutEntry*>> bySector;
    std::vector<std::string> lines;
    int index = 0;
    while (index < kSectors) {
        const std::vector<int> key = keyOf(disk, index);
        int last = index;
        while (last + 1 < kSectors && keyOf(disk, last + 1) == key) {
            ++last;
        }
        if (!key.empty()) {
            if (bySector.empty()) {
                bySector = filesBySector(disk.kind());
            }
            lines.push_back(rangeLine(disk, names, index, last) +
                            filesText(bySector, disk.kind(), index, last));
        }
        index = last + 1;
    }
    return lines;
}

std::string notMergedLine(const NotMerged& note, const FileNames& names) {
    std::string place = note.file < names.size() ? names[note.file] : "?";
    const bool several = note.lastImage > note.image;
    if (several) {
        place += " images " + number(note.image + 1) + "-" + number(note.lastImage + 1);
    } else if (note.image >= 0) {
        place += " image " + number(note.image + 1);
    }
    std::string why;
    switch (note.reason) {
        case NotMergedReason::noImage:
            why = "it holds no D88 image";
            break;
        case NotMergedReason::userDisk:
            why = "a user disk (only disks A, B and C are merged)";
            break;
        case NotMergedReason::unrecognised:
            why =
                note.signature.reason != BreakReason::none
                    ? "unrecognised: no signature sector, " + breakText(note.signature)
                    : std::string("unrecognised: its sector 2 begins with no signature of the set");
            break;
        case NotMergedReason::headerUnreadable:
            why = "its header can no longer be read";
            break;
        case NotMergedReason::repeat:
            why = several ? "each the same image as an earlier one (the chain of disk sizes finds "
                            "its header again)"
                          : "the same image as image " + number(note.sameAs + 1) +
                                " (the chain of disk sizes finds its header again)";
            break;
        case NotMergedReason::pastLimit:
            why = "the images past the 64th, from offset " + number(note.offset) +
                  " (d88cut does not examine them either)";
            break;
    }
    return place + ": not merged: " + why;
}

}  // namespace merge
