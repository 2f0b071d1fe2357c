// Which names a program of the family may write an output under, written
// once for every program that writes files a user names (d88conv, d88put,
// d88merge):
// - never an input of the run, by any name, hard link or symbolic link:
//   the input would be gone, or the user meant another name;
// - never an output the run has written already;
// - never a thing that is no plain file (a folder, a device such as
//   /dev/null, a FIFO, a socket, or a symbolic link to one), nor a link to
//   the file a standard stream writes (/dev/stdout under `> file`): the
//   new file would take its place, for everyone;
// - an existing plain file (or a link) only with -f, or where it is the one
//   input that the output is meant to replace (d88put's IMAGE as OUT).
// A name nothing has is written without replacing anything, so that a
// file another program makes under it meanwhile is kept (see
// ReplacementFile::beginNew).
//
// Names are those of the safe replacement (replace_file.h). No heap, no
// exceptions; it only looks, and a look is no promise: the replacement's
// own checks stand at the write.
#pragma once

#include <cstddef>

#include "platform/input_file.h"

enum class OutputRefusal {
    none,
    exists,          // a plain file or a link is there, and neither -f nor the input it replaces
    theInput,        // the input this output is made from
    anInput,         // another input of the run
    writtenAlready,  // an output this run has written
    notAFile,        // a folder, a device, a FIFO, a socket, or a link to one
    standardStream,  // a link to the file a standard stream has open
};

// What a run tells about itself: its inputs and outputs so far. Identities
// are taken with links followed (identityOfName(name, true)), the inputs'
// as the run began.
struct OutputRun {
    const FileIdentity* inputs = nullptr;
    std::size_t inputCount = 0;
    // The index among `inputs` of the one this output is made from, if any:
    // refused as theInput rather than anInput.
    std::size_t ownInput = static_cast<std::size_t>(-1);
    const FileIdentity* written = nullptr;
    std::size_t writtenCount = 0;
    // An input this output may replace without -f where the name is that
    // file itself or a hard link to it (a symbolic link to it is a file of
    // its own, replaced only with -f); it is not among `inputs`.
    FileIdentity replaceable;
    bool force = false;  // -f: an existing plain file or link may be replaced
};

struct OutputCheck {
    OutputRefusal refusal = OutputRefusal::none;
    // With no refusal: whether the write is to replace what has the name
    // (ReplacementFile::begin) or only a name nothing has (beginNew).
    bool replaces = false;
};

// Looks at what stands under `name` for a run. The refusals in the order
// they are told: an input (own, then another), an output written, no
// plain file, a standard stream's link, an existing file.
OutputCheck checkOutput(const char* name, const OutputRun& run);
