// What d88info's fuzz target holds every output to, checked by code of its
// own (no decoder or writer of d88info's), built without the fuzzer's
// coverage feedback: these checks are not what is being fuzzed, and their
// branches (a JSON lexer's, an XML parser's) would only lead the fuzzer
// after inputs that vary the checker instead of the report. They still run
// under the sanitizers.
#pragma once

#include <cstddef>
#include <string>

// The offset of the first byte of `text` that is not part of valid UTF-8 or
// starts a control character other than the line feed (C0, DEL and C1) or
// a bidirectional control (U+202A..U+202E, U+2066..U+2069), or npos.
std::size_t firstUnsafeByte(const std::string& text);

// What a JSON report must carry: one file, with this many images, and its
// path either as `path` (when `pathIsUtf8`) with a null `path_hex`, or as
// `path_hex` equal to `pathHex`.
struct ExpectedJson {
    std::size_t images = 0;
    bool pathIsUtf8 = true;
    std::string path;
    std::string pathHex;
};

// Empty when `text` is a JSON document of that shape, else what is wrong
// ("does not parse", "does not hold one file", ...).
// The document is followed event by event and no tree is built: with sector
// lists it can be megabytes.
std::string jsonReportProblem(const std::string& text, const ExpectedJson& expected);

// Empty when `text` is well-formed XML, else the parser's error and line;
// always empty where the target was built without expat.
std::string xmlProblem(const std::string& text);
