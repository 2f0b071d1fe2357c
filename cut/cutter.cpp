#include "cut/cutter.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "disks/road.h"
#include "disks/run_break.h"
#include "output/replace_file.h"

namespace {

// The one buffer every read of d88cut goes into, from its start: the
// signature read of each image and then each of its files.
constexpr std::int32_t kWorkBufferBytes = 327680;
std::uint8_t workBuffer[kWorkBufferBytes];

// "d88cut: NAME: WHAT: REASON at track T (Cc Hh Rr)" on standard error,
// in the words d88info uses for the same break.
void sayBreak(const char* name, const char* what, const RunStop& stop) {
    char why[kRunBreakTextBytes];
    formatRunBreak(runBreakOf(stop), why, sizeof why);
    consolePrint(ConsoleStream::err, "d88cut: %s: %s: %s\n", name, what, why);
}

// A file that is the input (an image named PROG, a hard link to it, or a
// symbolic link that leads to it) is never replaced: the rename would put
// the cut file where the image, or the name the user gave it, was. Only a
// regular file of the input's size, or a link, can be it, so other names
// cost no look at the input.
struct InputGuard {
    const D88Image* image;
    bool refused;
};

bool refuseTheInput(const char* name, const ExistingFile& existing, void* context) {
    InputGuard& guard = *static_cast<InputGuard*>(context);
    guard.refused = existing.link ? guard.image->leadsToOpenFile(name)
                                  : existing.size == guard.image->fileBytes() &&
                                        guard.image->namesOpenFile(name);
    return guard.refused;
}

}  // namespace

CutResult cutFile(D88Image& image, const char* name, const SectorAddress& address,
                  std::int32_t skip, std::int32_t size) {
    if (skip < 0 || size < 0 || size > kWorkBufferBytes - skip) {
        return CutResult::nothingRead;
    }
    RunStop stop;
    const std::int32_t total = skip + size;
    const std::int32_t delivered = image.readRun(address, workBuffer, total, &stop);
    if (delivered == 0) {
        sayBreak(name, "not written", stop);
        return CutResult::nothingRead;
    }
    // A run that breaks off leaves the rest of the file as zeros, not as
    // whatever an earlier file left in the buffer; the broken sector's
    // partial bytes stand before them. A whole run overwrote it all.
    const std::int32_t standing = delivered + stop.got < total ? delivered + stop.got : total;
    std::memset(workBuffer + standing, 0, static_cast<std::size_t>(total - standing));
    // Put together from its parts rather than formatted: on its way through
    // a sound disk d88cut formats nothing, and so never brings the C
    // library's printf machinery (some 200 KiB of code and tables) into
    // memory.
    // One write for the whole line: a console shows it as one piece, and a
    // Windows console does not turn its trailing blank into cursor motion.
    static constexpr char kCutting[] = "cutting ... ";
    char line[sizeof kCutting + sizeof(LayoutEntry::name) + 1];
    std::size_t length = sizeof kCutting - 1;
    std::memcpy(line, kCutting, length);
    for (const char* rest = name; *rest != '\0' && length < sizeof line - 2; ++rest) {
        line[length++] = *rest;
    }
    line[length++] = '\n';
    line[length] = '\0';
    consoleWrite(ConsoleStream::out, line);
    char reason[256];
    InputGuard guard{&image, false};
    if (!writeWholeFile(name, workBuffer + skip, size, reason, sizeof reason, refuseTheInput,
                        &guard)) {
        if (guard.refused) {
            consolePrint(ConsoleStream::err, "d88cut: %s: not written: it is the input file\n",
                         name);
        } else {
            consolePrint(ConsoleStream::err, "d88cut: cannot write %s: %s\n", name, reason);
        }
        return CutResult::writeFailed;
    }
    if (delivered < total) {
        // The broken sector's partial bytes stand in the file; what the
        // disk could not give at all, from there to the end, is zeros.
        const std::int32_t given = standing < skip ? 0 : standing - skip;
        char zeros[64];
        std::snprintf(zeros, sizeof zeros, "%d of %d bytes are zeros",
                      static_cast<int>(size - given), static_cast<int>(size));
        sayBreak(name, zeros, stop);
    }
    return CutResult::written;
}

bool cutLayout(D88Image& image, const LayoutEntry* layout) {
    bool allWritten = true;
    for (const LayoutEntry& entry : tableEntries(layout)) {
        if (cutFile(image, entry.name, layoutStart(entry), 0, entry.size) ==
            CutResult::writeFailed) {
            allWritten = false;
        }
    }
    return allWritten;
}

bool cutImages(D88Image& image) {
    bool allWritten = true;
    for (const RoadImage& stop : Road(image, workBuffer)) {
        if (stop.recognition.signature == nullptr) {
            continue;
        }
        consoleWrite(ConsoleStream::out, stop.recognition.signature->message);
        if (stop.layout() != nullptr && !cutLayout(image, stop.layout())) {
            allWritten = false;
        }
    }
    return allWritten;
}
