// The texts of words.h as strings, whatever their length, for the programs
// of the family that may allocate (d88info, d88conv, d88put; not d88cut).
#pragma once

#include <string>

#include "words/words.h"

// What `write` (text, size) -> full length writes, as snprintf does: into
// a line on the stack, and again into the string where that is too short.
template <typename Writer>
std::string wordsText(Writer write) {
    char line[256];
    const std::size_t length = write(line, sizeof line);
    if (length < sizeof line) {
        return std::string(line, length);
    }
    std::string text(length, '\0');
    write(&text[0], length + 1);
    return text;
}

// A path or a name shown by the family's one rule (formatReadablePath).
inline std::string readablePathText(const std::string& bytes) {
    return wordsText([&bytes](char* text, std::size_t size) {
        return formatReadablePath(bytes.data(), bytes.size(), text, size);
    });
}

// Why a file did not open (formatOpenFailure).
inline std::string openFailureText(const OpenFailure& why) {
    return wordsText(
        [&why](char* text, std::size_t size) { return formatOpenFailure(why, text, size); });
}
