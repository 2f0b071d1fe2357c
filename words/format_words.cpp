/*
 * Writes short notes on a file's format into the caller's buffer with snprintf, which cuts what
 * does not fit and still returns the full length. A caller can therefore compare the result with
 * its buffer size to notice a cut text.
 */
#include "words/format_words.h"

#include <cstdio>

#include "image/raw_2d.h"

namespace {

std::size_t put(char* text, std::size_t size, const char* words) {
    // The words go through "%s", so a percent sign in them would be copied, not read as a format.
    // A negative result becomes 0 before the cast could turn it into a huge size.
    const int written = std::snprintf(text, size, "%s", words);
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

}  // namespace

std::size_t formatFormatNote(D88Image::Container container, D88Image::FormatReason reason,
                             char* text, std::size_t size) {
    const bool dump = container == D88Image::Container::raw2d;
    switch (reason) {
        case D88Image::FormatReason::name:
            // Goes to the empty text at the end, so the buffer is still terminated and the length
            // is 0.
            break;
        case D88Image::FormatReason::given:
            return put(text, size,
                       dump ? "read as a raw 2D dump (as --format says)"
                            : "read as a D88 file (as --format says)");
        case D88Image::FormatReason::dumpBytes:
            return put(text, size, "read as a raw 2D dump (its bytes are one, not a D88 file's)");
        case D88Image::FormatReason::d88Bytes:
            return put(text, size, "read as a D88 file (its bytes are one)");
        case D88Image::FormatReason::longerThanDump: {
            const int written = std::snprintf(
                text, size,
                "read as a D88 file (it holds more than the %ld bytes of a raw 2D dump)",
                static_cast<long>(raw2d::kFileBytes));
            return written > 0 ? static_cast<std::size_t>(written) : 0;
        }
    }
    return put(text, size, "");
}

std::size_t formatDumpShortfall(std::int64_t missingBytes, char* text, std::size_t size) {
    // A dump of 270000 bytes lacks 57680 of its 327680: "a raw 2D dump 57680 bytes short".
    const int written =
        std::snprintf(text, size, "a raw 2D dump %lld %s short",
                      static_cast<long long>(missingBytes), missingBytes == 1 ? "byte" : "bytes");
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}
