/*
 * Appends JSON to the caller's string, working out commas, line breaks and indentation from what
 * was written before. Keys, scalars and opening brackets first pass through beforeValue(), which
 * reads empty_, a stack with one entry per open object or array, and keyed_, set between a key and
 * its value. Opening pushes an entry and close() pops it, so begin and end calls must pair up.
 * String values go through appendString(), which copies plain runs whole and decides byte by byte
 * about the rest.
 */
#include "info/json_text.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "words/words.h"

namespace {

void appendEscape(std::string& out, std::uint32_t point) {
    // Room for the backslash, the u, four hex digits and the final NUL; one such escape holds
    // points up to U+FFFF.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(point));
    out += escape;
}

// Printable ASCII that a JSON string holds as it is.
bool isPlain(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

// The JSON escape of an ASCII byte that a string does not hold as it is.
void appendAsciiEscape(std::string& out, unsigned char byte) {
    switch (byte) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            appendEscape(out, byte);  // another C0 control, or DEL
            return;
    }
}

void appendString(std::string& out, const char* text, std::size_t size) {
    out += '"';
    for (std::size_t at = 0; at < size;) {
        std::size_t plain = at;
        while (plain < size && isPlain(static_cast<unsigned char>(text[plain]))) {
            ++plain;
        }
        out.append(text + at, plain - at);
        at = plain;
        if (at == size) {
            break;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            appendAsciiEscape(out, byte);
            ++at;
            continue;
        }
        std::uint32_t point = 0;
        const std::size_t length = utf8Sequence(text, size, at, point);
        if (length == 0) {
            // U+FFFD in UTF-8. Only one byte is skipped, so a valid sequence right after a bad
            // byte is still read.
            out += "\xEF\xBF\xBD";
            ++at;
        } else if (isHiddenControl(point)) {
            appendEscape(out, point);
            at += length;
        } else {
            out.append(text + at, length);
            at += length;
        }
    }
    out += '"';
}

}  // namespace

// A value's place: after its key, or on a line of its own in an array.
void JsonText::beforeValue() {
    // The key already placed the comma and indent, so its value stays on the same line.
    if (keyed_) {
        keyed_ = false;
        return;
    }
    if (empty_.empty()) {
        return;  // the document itself
    }
    out_ += empty_.back() ? "\n" : ",\n";
    empty_.back() = false;
    // The depth counts the open containers: a member two levels deep gets four blanks.
    out_.append(2 * empty_.size(), ' ');
}

void JsonText::close(char bracket) {
    // Read before the pop, which also brings the closing bracket back to its parent's indent; an
    // empty container closes on the same line.
    const bool wasEmpty = empty_.back();
    empty_.pop_back();
    if (!wasEmpty) {
        out_ += '\n';
        out_.append(2 * empty_.size(), ' ');
    }
    out_ += bracket;
}

void JsonText::beginObject() {
    beforeValue();
    out_ += '{';
    empty_.push_back(true);
}

void JsonText::endObject() { close('}'); }

void JsonText::beginArray() {
    beforeValue();
    out_ += '[';
    empty_.push_back(true);
}

void JsonText::endArray() { close(']'); }

JsonText& JsonText::key(const char* name) {
    beforeValue();
    out_ += '"';
    out_ += name;
    out_ += "\": ";
    // Set only after beforeValue() has run for the key itself, which would otherwise skip its own
    // separator.
    keyed_ = true;
    return *this;
}

void JsonText::value(std::int64_t number) {
    beforeValue();
    // The longest value, the lowest 64-bit integer, takes 20 characters; to_chars writes no NUL,
    // so the end comes from result.ptr.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out_.append(digits, result.ptr);
}

void JsonText::value(bool truth) {
    beforeValue();
    out_ += truth ? "true" : "false";
}

void JsonText::value(const char* text) { value(text, std::strlen(text)); }

void JsonText::value(const char* text, std::size_t size) {
    beforeValue();
    appendString(out_, text, size);
}

void JsonText::null() {
    beforeValue();
    out_ += "null";
}

void JsonText::nullable(std::int64_t number) {
    if (number < 0) {
        null();
    } else {
        value(number);
    }
}
