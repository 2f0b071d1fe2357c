#include "output_checks.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#if defined(D88INFO_FUZZ_EXPAT)
#include <expat.h>
#endif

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

std::string jsonReportProblem(const std::string& text, const ExpectedJson& expected) {
    // Objects below an image (its tracks, their records) are parsed but not
    // kept: the keys at depth 5 and deeper are dropped as they come.
    const auto shallow = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        return event != nlohmann::json::parse_event_t::key || depth < 5;
    };
    const nlohmann::json document = nlohmann::json::parse(text, shallow, false);
    if (document.is_discarded()) {
        return "does not parse";
    }
    const auto files = document.find("files");
    if (files == document.end() || !files->is_array() || files->size() != 1) {
        return "does not hold one file";
    }
    const nlohmann::json& file = (*files)[0];
    const auto images = file.find("images");
    if (images == file.end() || !images->is_array() || images->size() != expected.images) {
        return "does not hold one image per report";
    }
    const auto path = file.find("path");
    const auto pathHex = file.find("path_hex");
    const bool named = expected.pathIsUtf8 ? path != file.end() && *path == expected.path &&
                                                 pathHex != file.end() && pathHex->is_null()
                                           : pathHex != file.end() && *pathHex == expected.pathHex;
    if (!named) {
        return "does not carry the path as given";
    }
    return "";
}

std::string xmlProblem(const std::string& text) {
#if defined(D88INFO_FUZZ_EXPAT)
    XML_Parser parser = XML_ParserCreate("UTF-8");
    const bool wellFormed =
        XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    const XML_Size line = XML_GetCurrentLineNumber(parser);
    const XML_LChar* error = XML_ErrorString(XML_GetErrorCode(parser));
    const std::string why = error != nullptr ? error : "no error";
    XML_ParserFree(parser);
    if (!wellFormed) {
        return why + " at line " + std::to_string(line);
    }
#else
    (void)text;
#endif
    return "";
}
