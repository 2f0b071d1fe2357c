/*
 * Writes a file through a temporary beside it: start draws names until one can be created
 * exclusively, write appends to it, and commit closes it and has it renamed to the target or
 * removed. The system calls lie behind replace_system. The state is split between the object
 * (descriptor, first write error, whether it may replace) and the target name and flag shared by
 * all objects, which allow one replacement at a time. Both whole-file functions run this sequence
 * on a local object, whose destructor abandons what is still open.
 */
#include "output/replace_file.h"

#include <cerrno>
#include <cstring>

#include "output/replace_file_system.h"

namespace {

// Each attempt draws a fresh name; with 64 random bits a hundred taken
// names in a row mean the folder refuses every new name, not bad luck.
constexpr int kTemporaryAttempts = 100;
constexpr std::size_t kProgramBytes = 15;

const char* programName = "d88cut";
// The one replacement under way, and the name it replaces.
bool replacementUnderWay = false;
char targetName[replace_system::kNameBytes];

// splitmix64: a few lines, and every seed gives a long sequence of
// well-mixed 64-bit values.
std::uint64_t nextRandom() {
    static std::uint64_t state = 0;
    static bool seeded = false;
    // Seeded at the first draw only; later draws step the state, so that attempts in a row give
    // different names.
    if (!seeded) {
        seeded = true;
        state = replace_system::randomSeed();
    }
    state += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// NAME.PROGRAM-XXXXXXXXXXXXXXXX.tmp, with the draw as 16 lower-case hex
// digits, into `out`; false when it does not fit. Put together by hand: a
// sound run formats nothing.
bool makeTemporaryName(const char* name, std::uint64_t draw, char* out, std::size_t outBytes) {
    static const char kDigits[] = "0123456789abcdef";
    static const char kEnd[] = ".tmp";
    const std::size_t nameLength = std::strlen(name);
    std::size_t programLength = std::strlen(programName);
    if (programLength > kProgramBytes) {
        programLength = kProgramBytes;
    }
    // Counts two separators, 16 digits and the ending; >= keeps a byte for the terminating zero.
    // "out.d88" with "d88cut" makes 7 + 1 + 6 + 1 + 16 + 4 = 35 characters, so 36 bytes are
    // needed.
    if (nameLength + 1 + programLength + 1 + 16 + (sizeof kEnd - 1) >= outBytes) {
        return false;
    }
    char* at = out;
    std::memcpy(at, name, nameLength);
    at += nameLength;
    *at++ = '.';
    std::memcpy(at, programName, programLength);
    at += programLength;
    *at++ = '-';
    // Shifts from 60 down to 0 give 16 digits, leading zeros included, so the length counted above
    // is exact.
    for (int shift = 60; shift >= 0; shift -= 4) {
        *at++ = kDigits[(draw >> shift) & 0xFu];
    }
    std::memcpy(at, kEnd, sizeof kEnd);  // with its terminating zero
    return true;
}

// The C library's text for `error`, cut to fit.
void describeError(int error, char* reason, std::size_t reasonBytes) {
    // A caller that wants no text passes null and 0, as the whole-file functions do for their
    // write.
    if (reason == nullptr || reasonBytes == 0) {
        return;
    }
    const char* text = std::strerror(error);
    std::size_t length = std::strlen(text);
    if (length >= reasonBytes) {
        length = reasonBytes - 1;
    }
    std::memcpy(reason, text, length);
    reason[length] = '\0';
}

}  // namespace

// A null or empty `program` keeps the default name; the cleanup is installed either way.
void prepareOutputFiles(const char* program) {
    if (program != nullptr && program[0] != '\0') {
        programName = program;
    }
    replace_system::installCleanup();
}

void abandonOutputFilesNow() { replace_system::removeTemporary(); }

NameStanding standingOfName(const char* name) { return replace_system::standingOf(name); }

bool ReplacementFile::begin(const char* name, char* reason, std::size_t reasonBytes,
                            ReplacementVeto veto, void* vetoContext) {
    return start(name, true, veto, vetoContext, reason, reasonBytes);
}

bool ReplacementFile::beginNew(const char* name, char* reason, std::size_t reasonBytes) {
    return start(name, false, nullptr, nullptr, reason, reasonBytes);
}

// Records the number even where no reason buffer is given, and returns false so that callers can
// fail in one statement.
bool ReplacementFile::fail(int error, char* reason, std::size_t reasonBytes) {
    failure_ = error;
    describeError(error, reason, reasonBytes);
    return false;
}

bool ReplacementFile::start(const char* name, bool replaces, ReplacementVeto veto,
                            void* vetoContext, char* reason, std::size_t reasonBytes) {
    // There is one target name for all objects, so a second begin, on this object or another, gets
    // EBUSY and leaves the first running.
    if (replacementUnderWay) {
        return fail(EBUSY, reason, reasonBytes);
    }
    replace_system::Target target;
    replace_system::inspectTarget(name, target);
    // An early answer, before a temporary exists; a name taken after this look is left to the
    // rename in commit.
    if (!replaces && target.taken) {
        return fail(EEXIST, reason, reasonBytes);
    }
    if (veto != nullptr && (target.regular || target.link)) {
        ExistingFile existing;
        existing.regular = target.regular;
        existing.link = target.link;
        existing.size = target.size;
        if (veto(name, existing, vetoContext)) {
            return fail(EPERM, reason, reasonBytes);
        }
    }
    char temporary[replace_system::kNameBytes];
    int error = EEXIST;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        if (!makeTemporaryName(name, nextRandom(), temporary, sizeof temporary)) {
            // The temporary's name is the longer: the target's fits too.
            error = ENAMETOOLONG;
            break;
        }
        const int descriptor = replace_system::createTemporary(temporary, target, &error);
        if (descriptor >= 0) {
            std::memcpy(targetName, name, std::strlen(name) + 1);
            descriptor_ = descriptor;
            writeError_ = 0;
            failure_ = 0;
            replaces_ = replaces;
            replacementUnderWay = true;
            return true;
        }
        // Only a taken name is worth another draw; an error such as a missing folder would meet
        // the next name too.
        if (error != EEXIST) {
            break;
        }
    }
    return fail(error, reason, reasonBytes);
}

bool ReplacementFile::write(const void* data, std::size_t size, char* reason,
                            std::size_t reasonBytes) {
    if (descriptor_ < 0) {
        return fail(EBADF, reason, reasonBytes);
    }
    // After a failed write nothing more is appended, since later bytes would follow a gap; the
    // first error is given again.
    if (writeError_ != 0) {
        return fail(writeError_, reason, reasonBytes);
    }
    int error = 0;
    if (!replace_system::writeAll(descriptor_, static_cast<const std::uint8_t*>(data), size,
                                  &error)) {
        writeError_ = error;
        return fail(error, reason, reasonBytes);
    }
    failure_ = 0;
    return true;
}

bool ReplacementFile::commit(char* reason, std::size_t reasonBytes) {
    if (descriptor_ < 0) {
        return fail(EBADF, reason, reasonBytes);
    }
    int error = writeError_;
    // Some file systems report a failed write only at close.
    const bool closed = replace_system::closeTemporary(descriptor_, &error);
    // A failed close may have overwritten `error`; the first failed write is the earlier cause, so
    // it wins.
    if (writeError_ != 0) {
        error = writeError_;
    }
    // Given up even when the close failed, so that the destructor does not close it again and
    // another replacement can begin.
    descriptor_ = -1;
    replacementUnderWay = false;
    // Called after a failure too, because this is what removes the temporary; it renames only when
    // every write and the close succeeded.
    if (!replace_system::finishTemporary(targetName, writeError_ == 0 && closed, replaces_,
                                         &error)) {
        return fail(error, reason, reasonBytes);
    }
    failure_ = 0;
    return true;
}

void ReplacementFile::abandon() {
    // Makes the destructor harmless after a commit or an earlier abandon.
    if (descriptor_ < 0) {
        return;
    }
    int error = 0;
    (void)replace_system::closeTemporary(descriptor_, &error);
    (void)replace_system::finishTemporary(targetName, false, replaces_, &error);
    descriptor_ = -1;
    replacementUnderWay = false;
}

bool writeWholeFile(const char* name, const std::uint8_t* data, std::int32_t size, char* reason,
                    std::size_t reasonBytes, ReplacementVeto veto, void* vetoContext) {
    // Refused before anything is created: converted to std::size_t, -1 would become the largest
    // size there is.
    if (size < 0) {
        describeError(EINVAL, reason, reasonBytes);
        return false;
    }
    ReplacementFile file;
    if (!file.begin(name, reason, reasonBytes, veto, vetoContext)) {
        return false;
    }
    // A failed write leaves its reason for commit to give again.
    (void)file.write(data, static_cast<std::size_t>(size), nullptr, 0);
    return file.commit(reason, reasonBytes);
}

bool writeNewFile(const char* name, const std::uint8_t* data, std::int32_t size, char* reason,
                  std::size_t reasonBytes, bool* nameTaken) {
    if (nameTaken != nullptr) {
        *nameTaken = false;
    }
    if (size < 0) {
        describeError(EINVAL, reason, reasonBytes);
        return false;
    }
    ReplacementFile file;
    bool written = file.beginNew(name, reason, reasonBytes);
    if (written) {
        // As in writeWholeFile: commit gives a failed write's reason.
        (void)file.write(data, static_cast<std::size_t>(size), nullptr, 0);
        written = file.commit(reason, reasonBytes);
    }
    // failure() holds the error of beginNew or of commit, whichever ended the attempt, so a name
    // taken before the start and one taken before the rename are told alike.
    if (!written && nameTaken != nullptr) {
        *nameTaken = file.failure() == EEXIST;
    }
    return written;
}
