/*
 * Checks the text of reports: that it holds no byte sequence unfit to print, that a JSON report
 * has the expected shape, and that XML is well formed. The three checks are independent and share
 * no state. The JSON check feeds parser events through a small state machine, then compares what
 * that noted with the caller's expectation. Both report checks answer with an empty string for no
 * problem and a short reason otherwise.
 */
#include "fuzz/output_checks.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#if defined(D88INFO_FUZZ_EXPAT)
#include <expat.h>
#endif

// Decodes the text as UTF-8 one character at a time and returns the index of the first refused
// character's lead byte, even when a later byte of it is at fault. Returns npos when the whole
// text passes, as empty text does.
std::size_t firstUnsafeByte(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            // Newline is the one control character let through; tab and carriage return are
            // refused.
            if ((lead < 0x20 && lead != '\n') || lead == 0x7F) {
                return i;
            }
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        std::uint32_t least = 0;
        // C0 and C1 could only start overlong forms, and F5 upwards would pass 0x10FFFF, so they
        // fall to the last branch with stray continuation bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, codePoint = lead & 0x1Fu, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, codePoint = lead & 0x0Fu, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, codePoint = lead & 0x07u, least = 0x10000;
        } else {
            return i;
        }
        // Must come before the loop below, which would otherwise read past the end when the text
        // stops inside a character.
        if (i + length > size) {
            return i;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return i;
            }
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3Fu);
        }
        // Refuses overlong forms, surrogates, C1 controls and the bidirectional controls that can
        // reorder shown text. E2 80 AE decodes as 0x2, 0x80, then 0x202E, and is refused.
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

namespace {

// Follows the parser's events and notes only what the check asks: the
// files array, the first file's path, path_hex and images, and how many
// values the two arrays hold. No tree is built: a report with sector lists
// can be megabytes of JSON.
class ReportShape {
public:
    enum class Kind { none, null, string, other, object, array };

    // A kind left at none means the key never came, which differs from a key whose value was null.
    Kind files = Kind::none;
    std::size_t fileCount = 0;
    Kind images = Kind::none;
    std::size_t imageCount = 0;
    Kind path = Kind::none;
    std::string pathText;
    Kind pathHex = Kind::none;
    std::string pathHexText;

    bool null() { return begin(Kind::null); }
    bool boolean(bool) { return begin(Kind::other); }
    bool number_integer(std::int64_t) { return begin(Kind::other); }
    bool number_unsigned(std::uint64_t) { return begin(Kind::other); }
    bool number_float(double, const std::string&) { return begin(Kind::other); }
    bool string(std::string& text) { return begin(Kind::string, &text); }
    bool binary(nlohmann::json::binary_t&) { return begin(Kind::other); }
    bool start_object(std::size_t) { return begin(Kind::object); }
    bool start_array(std::size_t) { return begin(Kind::array); }
    bool key(std::string& text) {
        stack_.back().key = text;
        return true;
    }
    bool end_object() { return end(); }
    bool end_array() { return end(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    struct Frame {
        bool array = false;
        std::string key;         // an object's latest key
        std::size_t values = 0;  // an array's values so far
    };
    std::vector<Frame> stack_;

    // Within the files array, within its first file's object.
    bool inFirstFile() const {
        // The array's count already includes the element being read, so 1 means its first element
        // is open.
        return stack_.size() >= 3 && stack_[0].key == "files" && stack_[1].array &&
               stack_[1].values == 1 && !stack_[2].array;
    }

    // Runs for every value, before any frame is pushed for it, so the stack's depth is that of the
    // parent. An images array inside the first file is seen at depth 3, and its own elements at
    // depth 4.
    bool begin(Kind kind, const std::string* text = nullptr) {
        if (!stack_.empty()) {
            Frame& parent = stack_.back();
            if (parent.array) {
                ++parent.values;
            }
            if (stack_.size() == 1 && parent.key == "files") {
                files = kind;
            } else if (stack_.size() == 3 && inFirstFile()) {
                if (parent.key == "path") {
                    path = kind;
                    pathText = text != nullptr ? *text : "";
                } else if (parent.key == "path_hex") {
                    pathHex = kind;
                    pathHexText = text != nullptr ? *text : "";
                } else if (parent.key == "images") {
                    images = kind;
                }
            }
        }
        if (kind == Kind::object || kind == Kind::array) {
            stack_.push_back(Frame{kind == Kind::array, "", 0});
        }
        return true;
    }

    bool end() {
        // The closing frame is still on the stack here, so its count is read before the pop. For
        // two images, the array at depth 4 closes with values at 2.
        if (stack_.size() == 2 && stack_[0].key == "files") {
            fileCount = stack_[1].values;
        } else if (stack_.size() == 4 && inFirstFile() && stack_[2].key == "images") {
            imageCount = stack_[3].values;
        }
        stack_.pop_back();
        return true;
    }
};

}  // namespace

std::string jsonReportProblem(const std::string& text, const ExpectedJson& expected) {
    using Kind = ReportShape::Kind;
    ReportShape shape;
    if (!nlohmann::json::sax_parse(text, &shape)) {
        return "does not parse";
    }
    if (shape.files != Kind::array || shape.fileCount != 1) {
        return "does not hold one file";
    }
    if (shape.images != Kind::array || shape.imageCount != expected.images) {
        return "does not hold one image per report";
    }
    // A UTF-8 path needs path_hex present and null; for any other path only path_hex is compared.
    const bool named = expected.pathIsUtf8
                           ? shape.path == Kind::string && shape.pathText == expected.path &&
                                 shape.pathHex == Kind::null
                           : shape.pathHex == Kind::string && shape.pathHexText == expected.pathHex;
    if (!named) {
        return "does not carry the path as given";
    }
    return "";
}

// Without D88INFO_FUZZ_EXPAT nothing is parsed and every text gets the empty answer.
std::string xmlProblem(const std::string& text) {
#if defined(D88INFO_FUZZ_EXPAT)
    XML_Parser parser = XML_ParserCreate("UTF-8");
    const bool wellFormed =
        XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    // Line and error are taken before the parser is freed, as both are read from it.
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
