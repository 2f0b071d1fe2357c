// JSON written as it goes, laid out as d88info's documents are: two blanks
// an indent level, every member and every item on a line of its own, an
// empty object or array as {} or [], strings as UTF-8 with the JSON
// escapes for '"', '\' and the C0 controls (\n and the like where JSON has
// a short form, else \u00XX) and, so that no character that changes how a
// terminal shows what follows reaches one raw, DEL, the C1 controls and
// the bidirectional ones (isHiddenControl) as \u007f and the like. A byte
// that starts no UTF-8 sequence becomes U+FFFD (none does: every text
// written is UTF-8 or escaped ASCII by then).
//
// The caller nests the calls as the document nests: key() before each
// member's value, nothing before an item of an array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class JsonText {
public:
    // Appends to `out`, which the caller may empty between calls.
    explicit JsonText(std::string& out) : out_(out) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The next member's name, in an object: printable ASCII without '"'
    // or '\', as every name d88info gives is.
    JsonText& key(const char* name);

    void value(std::int64_t number);
    void value(int number) { value(static_cast<std::int64_t>(number)); }
    void value(bool truth);
    void value(const std::string& text) { value(text.data(), text.size()); }
    void value(const char* text);
    void value(const char* text, std::size_t size);
    void null();
    // A number, or null where it is negative (an index or place that is
    // not there).
    void nullable(std::int64_t number);

private:
    void beforeValue();
    void close(char bracket);

    std::string& out_;
    std::vector<bool> empty_;  // per open object or array: no member yet
    bool keyed_ = false;       // a key was written, its value comes next
};
