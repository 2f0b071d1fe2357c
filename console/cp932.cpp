#include "console/cp932.h"

namespace {

struct Cp932Run {
    unsigned first;  // the two bytes as lead * 256 + trail
    unsigned last;
    std::uint32_t unicode;  // of `first`; the run maps in step
};

// The second byte skips 0x7F, so the katakana row maps in two runs.
const Cp932Run kRuns[] = {
    {0x815B, 0x815B, 0x30FC},  // ー
    {0x829F, 0x82F1, 0x3041},  // ぁ .. ん
    {0x8340, 0x837E, 0x30A1},  // ァ .. ミ
    {0x8380, 0x8396, 0x30E0},  // ム .. ヶ
    {0x8EAF, 0x8EAF, 0x8B58},  // 識
    {0x9446, 0x9446, 0x8A8D},  // 認
};

bool isTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

}  // namespace

bool isCp932LeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::uint32_t decodeCp932(const char* text, int* length) {
    // A zero byte is no trail byte, so the terminator ends a text's last
    // character as the end of a sized text does.
    return decodeCp932(text, text[0] != '\0' && text[1] != '\0' ? 2 : 1, length);
}

std::uint32_t decodeCp932(const char* text, std::size_t size, int* length) {
    const unsigned char lead = static_cast<unsigned char>(text[0]);
    *length = 1;
    if (lead < 0x80) {
        return lead;
    }
    if (lead >= 0xA1 && lead <= 0xDF) {
        return 0xFF61u + (lead - 0xA1u);
    }
    if (!isCp932LeadByte(lead)) {
        return kReplacementCharacter;
    }
    if (size < 2) {
        return kReplacementCharacter;
    }
    const unsigned char trail = static_cast<unsigned char>(text[1]);
    if (!isTrailByte(trail)) {
        return kReplacementCharacter;
    }
    *length = 2;
    const unsigned pair = lead * 256u + trail;
    for (const Cp932Run& run : kRuns) {
        if (pair >= run.first && pair <= run.last) {
            return run.unicode + (pair - run.first);
        }
    }
    return kReplacementCharacter;
}

int encodeUtf8(std::uint32_t codePoint, char* out) {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0u | (codePoint >> 6));
        out[1] = static_cast<char>(0x80u | (codePoint & 0x3Fu));
        return 2;
    }
    out[0] = static_cast<char>(0xE0u | ((codePoint >> 12) & 0x0Fu));
    out[1] = static_cast<char>(0x80u | ((codePoint >> 6) & 0x3Fu));
    out[2] = static_cast<char>(0x80u | (codePoint & 0x3Fu));
    return 3;
}
