/*
 * Holds the table of signatures and finds which of them opens a buffer, trying them in table
 * order.
 */
#include "image/set_signature.h"

#include <cstring>

const char kSetSignatures[kSetSignatureCount][16] = {
    "IPL:VORNX1 :1.0",
    "TMB:VORN88 :1.0",  // disk B's tag reads "88" where the others read "X1"
    "KLV:VORNX1 :1.0",
    "USR:VORNX1 :1.0",
};

int setSignatureIndex(const std::uint8_t* bytes) {
    if (bytes == nullptr) {
        return -1;
    }
    for (int i = 0; i < kSetSignatureCount; ++i) {
        // Fifteen bytes leave the table's terminating zero out of the comparison.
        if (std::memcmp(bytes, kSetSignatures[i], kSetSignatureBytes) == 0) {
            return i;
        }
    }
    return -1;
}
