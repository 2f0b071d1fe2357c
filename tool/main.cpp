// d88cut: recognises each disk of the set in a D88 file by the signature in
// sector 2 of its first track and cuts that disk's files into the current
// directory.

#include <cstdint>

#include "console.h"
#include "cutter.h"
#include "d88_image.h"
#include "disk_layouts.h"

namespace {

// Lives for the whole run; its destruction at exit closes the input file.
D88Image image;

constexpr int kExitSuccess = 0;
constexpr int kExitUsage = 1;  // also: the file cannot be opened
constexpr int kExitWriteFailed = 2;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        // An empty argument vector reaches some systems as one empty name.
        const char* program =
            argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : "d88cut";
        consolePrint(ConsoleStream::err, "Usage: %s [d88file]\n", program);
        return kExitUsage;
    }
    if (!image.open(argv[1])) {
        // "The file cannot be opened."
        consoleWrite(ConsoleStream::err,
                     "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
                     "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n");
        return kExitUsage;
    }

    bool allWritten = true;
    const int count = image.imageCount();
    for (int index = 0; index < count; ++index) {
        if (!image.selectImage(index)) {
            continue;  // the file shrank after it was indexed
        }
        // Every disk of the set numbers its sectors 1..16.
        image.setGeometry(1, 16);
        const std::int32_t delivered =
            image.readRun(kSignatureSector, workBuffer, kSignatureSectorBytes);
        const DiskSignature* signature = signatureOf(recognise(delivered, workBuffer));
        if (signature == nullptr) {
            continue;
        }
        consoleWrite(ConsoleStream::out, signature->message);
        if (signature->layout != nullptr && !cutLayout(image, signature->layout)) {
            allWritten = false;
        }
    }
    return allWritten ? kExitSuccess : kExitWriteFailed;
}
