// libFuzzer target: takes any bytes as a D88 file and drives d88info's
// report over it in memory, as d88info's main does: the examination of every
// image, then the text and the JSON, each with and without the sector
// lists, and the sector map. It checks what d88info promises whatever the
// input:
//   - one report per indexed image;
//   - the JSON parses, and holds one image per report;
//   - the sector map is well-formed XML (where expat is at hand);
//   - the text is UTF-8 with no control character but the line feed, so that
//     nothing in a file reaches a terminal raw;
//   - a second examination of the same bytes by a fresh reader gives the
//     same text: nothing is carried over from one walk to the next.
// Memory is bounded by libFuzzer's own limits (-rss_limit_mb and
// -malloc_limit_mb, given by .ci/run), which a report that grows with the
// input runs into.
//
// The bytes are written to a file in a scratch folder of this process
// alone, since the reader opens a path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

#include "d88_image.h"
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

// Where `text` breaks the rule for the text report: the offset of the first
// byte that is not part of valid UTF-8 or starts a control character other
// than the line feed (C0, DEL and C1), or npos.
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
            (codePoint >= 0x80 && codePoint <= 0x9F)) {
            return i;
        }
        i += length;
    }
    return std::string::npos;
}

void checkText(const std::string& text, bool withSectors) {
    if (text.empty() || text.back() != '\n') {
        fail(withSectors ? "the text with sectors does not end in a line feed"
                         : "the text does not end in a line feed",
             text);
    }
    const std::size_t bad = firstUnsafeByte(text);
    if (bad != std::string::npos) {
        const std::size_t lineStart = text.rfind('\n', bad);
        const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
        fail("the text holds a control character or a byte that is not UTF-8",
             text.substr(from, text.find('\n', bad) - from));
    }
}

void checkJson(const std::string& text, const FileReport& report, bool withSectors) {
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        fail(withSectors ? "the JSON with sectors does not parse" : "the JSON does not parse",
             text);
    }
    const auto files = document.find("files");
    if (files == document.end() || !files->is_array() || files->size() != 1) {
        fail("the JSON does not hold one file", text);
    }
    const auto images = (*files)[0].find("images");
    if (images == (*files)[0].end() || !images->is_array() ||
        images->size() != report.images.size()) {
        fail("the JSON does not hold one image per report", text);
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                       "/d88info-fuzz-XXXXXX";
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
    const std::string shownPath = "in/input.d88";

    const std::vector<FileReport> reports = {examine(shownPath)};
    const FileReport& report = reports.front();
    ReportOptions plain;
    ReportOptions full;
    full.sectors = true;
    full.sums = true;
    const std::string text = formatText(reports, plain);
    checkText(text, false);
    checkText(formatText(reports, full), true);
    checkJson(formatJson(reports, plain), report, false);
    checkJson(formatJson(reports, full), report, true);
    checkSvg(formatSvg(report));

    if (formatText({examine(shownPath)}, plain) != text) {
        fail("a second examination of the same bytes gave another report");
    }
    return 0;
}
