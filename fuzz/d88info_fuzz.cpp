// libFuzzer target: takes any bytes as a D88 file and drives d88info's
// report over it in memory, as d88info's main does: the examination of every
// image, then the text and the JSON, each with and without the sector lists
// and the checksums, handed over in pieces as main writes them, and the
// sector map. It checks what d88info promises whatever the input:
//   - every indexed image is accounted for;
//   - the JSON parses, holds the one file with one image per report, and
//     carries the path as given (as hex too where it is not UTF-8);
//   - the sector map is well-formed XML (where expat is at hand);
//   - the text, the JSON and the map are UTF-8 with no control character
//     but the line feed and no bidirectional control, so that nothing in a
//     file or its path reaches a terminal raw;
//   - a second examination of the same bytes by a fresh reader gives the
//     same text: nothing is carried over from one walk to the next.
// Memory is bounded by libFuzzer's own limits (-rss_limit_mb and
// -malloc_limit_mb, given by .ci/run), which a report that grows with the
// input runs into. The writers' output is checked piece by piece and kept
// only up to a bound, as d88info itself keeps none of it: a small file can
// list millions of sector records.
//
// The bytes are written to a file in a scratch folder of this process
// alone, since the reader opens a path. The path shown in the report is
// made from the input's last bytes, so that it is any bytes too.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "d88_image.h"
#include "describe.h"
#include "json_report.h"
#include "report.h"
#include "svg_report.h"
#include "text_report.h"

#if defined(D88INFO_FUZZ_EXPAT)
#include <expat.h>
#endif

namespace {

std::string scratch;
std::string inputPath;

void removeScratch() {
    if (!scratch.empty()) {
        unlink(inputPath.c_str());
        rmdir(scratch.c_str());
    }
}

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "d88info_fuzz: %s\n", what);
    if (!detail.empty()) {
        std::fprintf(stderr, "%.2000s\n", detail.c_str());
    }
    std::abort();
}

// Where `text` breaks the rule for every output: the offset of the first
// byte that is not part of valid UTF-8 or starts a control character other
// than the line feed (C0, DEL and C1) or a bidirectional control (U+202A..
// U+202E, U+2066..U+2069), or npos. Checked with a decoder of its own, not
// the writers'.
std::size_t firstUnsafeByte(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            if ((lead < 0x20 && lead != '\n') || lead == 0x7F) {
                return i;
            }
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        std::uint32_t least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, codePoint = lead & 0x1Fu, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, codePoint = lead & 0x0Fu, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, codePoint = lead & 0x07u, least = 0x10000;
        } else {
            return i;
        }
        if (i + length > size) {
            return i;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return i;
            }
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3Fu);
        }
        if (codePoint < least || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF) ||
            (codePoint >= 0x80 && codePoint <= 0x9F) ||
            (codePoint >= 0x202A && codePoint <= 0x202E) ||
            (codePoint >= 0x2066 && codePoint <= 0x2069)) {
            return i;
        }
        i += length;
    }
    return std::string::npos;
}

// A writer's output as it comes: every piece checked for unsafe bytes as it
// arrives, and the text kept up to kKeptBytes.
constexpr std::size_t kKeptBytes = 16u << 20;

struct Output {
    const char* what = "";
    std::string kept;
    std::size_t bytes = 0;
    bool whole = true;  // nothing was dropped from `kept`
};

ReportSink collect(Output& output) {
    return [&output](const std::string& piece) {
        const std::size_t bad = firstUnsafeByte(piece);
        if (bad != std::string::npos) {
            const std::size_t lineStart = piece.rfind('\n', bad);
            const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
            fail((std::string(output.what) +
                  " holds a control character or a byte that is not UTF-8")
                     .c_str(),
                 piece.substr(from, piece.find('\n', bad) - from));
        }
        output.bytes += piece.size();
        if (output.whole && output.kept.size() + piece.size() <= kKeptBytes) {
            output.kept += piece;
        } else {
            output.whole = false;
            output.kept.clear();
        }
    };
}

// The text as d88info's main writes it for one file.
Output writeText(const FileReport& report, const ReportOptions& options, const char* what) {
    Output output;
    output.what = what;
    const ReportSink sink = collect(output);
    SetSummary set = emptySet();
    writeTextFile(report, options, true, sink);
    addToSet(set, report);
    writeTextSet(set, sink);
    if (output.whole && (output.kept.empty() || output.kept.back() != '\n')) {
        fail((std::string(what) + " does not end in a line feed").c_str(), output.kept);
    }
    return output;
}

// The JSON likewise; parsed back where it was kept whole. With `shape`,
// its files, images and path are checked too; without, only that it is
// valid JSON, which costs no tree of it (the document with sector lists
// is the plain one with more in each track).
void writeAndCheckJson(const FileReport& report, const ReportOptions& options,
                       const std::string& shownPath, const char* what, bool shape) {
    Output output;
    output.what = what;
    JsonReportWriter writer(options, collect(output));
    SetSummary set = emptySet();
    writer.begin();
    writer.file(report);
    addToSet(set, report);
    writer.end(set);
    if (!output.whole) {
        return;
    }
    const std::string& text = output.kept;
    if (!shape) {
        if (!nlohmann::json::accept(text)) {
            fail((std::string(what) + " does not parse").c_str(), text);
        }
        return;
    }
    // Parsed in full, but kept only down to the images' objects: what is
    // checked below is the files, their paths and how many images each
    // holds, and a whole tree of every track and record cost most of the
    // target's time on a disk's worth of input.
    const auto shallow = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        return event != nlohmann::json::parse_event_t::key || depth < 5;
    };
    const nlohmann::json document = nlohmann::json::parse(text, shallow, false);
    if (document.is_discarded()) {
        fail((std::string(what) + " does not parse").c_str(), text);
    }
    const auto files = document.find("files");
    if (files == document.end() || !files->is_array() || files->size() != 1) {
        fail("the JSON does not hold one file", text);
    }
    const nlohmann::json& file = (*files)[0];
    const auto images = file.find("images");
    if (images == file.end() || !images->is_array() || images->size() != report.images.size()) {
        fail("the JSON does not hold one image per report", text);
    }
    const bool named = isUtf8(shownPath)
                           ? file.value("path", "") == shownPath && file["path_hex"].is_null()
                           : file.value("path_hex", "") == hexBytes(shownPath);
    if (!named) {
        fail("the JSON does not carry the path as given", file.value("path", ""));
    }
}

void checkSvg(const std::string& svg) {
    const std::size_t bad = firstUnsafeByte(svg);
    if (bad != std::string::npos) {
        fail("the sector map holds a control character or a byte that is not UTF-8",
             svg.substr(bad > 200 ? bad - 200 : 0, 400));
    }
#if defined(D88INFO_FUZZ_EXPAT)
    XML_Parser parser = XML_ParserCreate("UTF-8");
    const bool wellFormed =
        XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
    const XML_Size line = XML_GetCurrentLineNumber(parser);
    const XML_LChar* error = XML_ErrorString(XML_GetErrorCode(parser));
    const std::string why = error != nullptr ? error : "no error";
    XML_ParserFree(parser);
    if (!wellFormed) {
        fail("the sector map is not well-formed XML",
             why + " at line " + std::to_string(line) + "\n" + svg);
    }
#endif
}

FileReport examine(const std::string& shownPath) {
    const std::unique_ptr<D88Image> image = std::make_unique<D88Image>();
    if (!image->open(inputPath.c_str())) {
        fail("open refused a file that exists");
    }
    FileReport report = examineFile(*image, shownPath, image->fileSize());
    // One report per distinct header: a header found again is one image
    // with its repeats.
    std::size_t indexed = 0;
    for (const ImageReport& shown : report.images) {
        indexed += 1 + shown.repeats.size();
    }
    if (indexed != static_cast<std::size_t>(image->imageCount())) {
        fail("the report does not account for every indexed image");
    }
    return report;
}

// The rows the sector listings of a report would hold.
std::size_t listedRows(const FileReport& report) {
    std::size_t rows = 0;
    for (const ImageReport& shown : report.images) {
        for (const TrackReport& track : shown.tracks) {
            rows += track.listsOwnRecords() ? track.sectors().size() + 1 : 1;
        }
    }
    return rows;
}

constexpr std::size_t kListedRowsChecked = 100000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string path =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/d88info-fuzz-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        fail("cannot make a scratch folder");
    }
    scratch = path;
    inputPath = scratch + "/input.d88";
    std::atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* input = std::fopen(inputPath.c_str(), "wb");
    if (input == nullptr || std::fwrite(data, 1, size, input) != size || std::fclose(input) != 0) {
        fail("cannot write the input file");
    }
    const std::size_t pathBytes = size < 12 ? size : 12;
    const std::string shownPath =
        "in/" + std::string(reinterpret_cast<const char*>(data) + size - pathBytes, pathBytes);

    const FileReport report = examine(shownPath);
    ReportOptions plain;
    ReportOptions full;
    full.sectors = true;
    full.sums = true;
    const Output text = writeText(report, plain, "the text");
    writeAndCheckJson(report, plain, shownPath, "the JSON", true);
    // The sector listings grow with the records the walks keep: tracks that
    // start apart but join later are each listed in full, so a megabyte of
    // input can ask for a gigabyte of listing, which under the sanitizers
    // takes longer than a fuzz run may. Their code is the same for a few
    // rows as for millions; inputs that ask for more are listed no further.
    if (listedRows(report) <= kListedRowsChecked) {
        writeText(report, full, "the text with sectors and sums");
        writeAndCheckJson(report, full, shownPath, "the JSON with sectors", false);
    }
    checkSvg(formatSvg(report));

    if (text.whole && writeText(examine(shownPath), plain, "the text again").kept != text.kept) {
        fail("a second examination of the same bytes gave another report");
    }
    return 0;
}
