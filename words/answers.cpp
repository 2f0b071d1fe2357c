/*
 * Puts the outcome for one file into a single line of text. fileAnswerText picks the sentence by
 * verdict and fills in the break and the marked sectors through the other functions here. Those
 * let formatters write into fixed local buffers and return the result as a std::string, so no
 * caller holds a pointer into a buffer that is gone.
 */
#include "words/answers.h"

#include "words/words.h"

std::string runBreakText(const RunBreak& stop) {
    char text[kRunBreakTextBytes];
    formatRunBreak(stop, text, sizeof text);
    return text;
}

std::string breakReasonText(const RunBreak& stop) {
    char text[kRunBreakTextBytes];
    formatBreakReason(stop, text, sizeof text);
    return text;
}

std::string markedSectorsText(const std::vector<MarkedSector>& marked) {
    constexpr std::size_t kShown = 3;
    std::string text = std::to_string(marked.size()) +
                       (marked.size() == 1 ? " sector marked: " : " sectors marked: ");
    // Both bounds matter: the list may hold fewer than three. Five marked sectors give "5 sectors
    // marked: ", three places parted by commas, then " and 2 more".
    for (std::size_t i = 0; i < marked.size() && i < kShown; ++i) {
        char one[kSectorAddressTextBytes + 64];
        formatMarkedSector(marked[i].at, marked[i].status, marked[i].deleted, one, sizeof one);
        text += (i == 0 ? "" : ", ") + std::string(one);
    }
    if (marked.size() > kShown) {
        text += " and " + std::to_string(marked.size() - kShown) + " more";
    }
    return text;
}

std::string fileAnswerText(Verdict verdict, std::int32_t size, std::int32_t delivered,
                           std::int32_t zeroBytes, const RunBreak& stop,
                           const std::vector<MarkedSector>& marked) {
    switch (verdict) {
        case Verdict::complete:
            return "complete";
        case Verdict::notWritten:
            return "nothing: " + runBreakText(stop);
        case Verdict::marked:
            return "all " + std::to_string(delivered) + " bytes, but " + markedSectorsText(marked);
        // Only this verdict goes on below, where `delivered` is not used: size 4096 with 1024
        // zeros gives "3072 bytes; 1024 of 4096 bytes are zeros: ".
        case Verdict::cutShort:
            break;
    }
    // The bytes from the disk (the broken sector's too) and the zeros after
    // them add up to the file.
    const std::string text = std::to_string(size - zeroBytes) + " bytes; " +
                             std::to_string(zeroBytes) + " of " + std::to_string(size) +
                             " bytes are zeros: " + runBreakText(stop);
    return marked.empty() ? text : text + "; " + markedSectorsText(marked);
}
