/*
 * Decides whether a run may write under a name: it asks what stands there, then compares the file
 * it reaches with the run's inputs and earlier outputs, and last weighs its kind and -f; the first
 * match settles the answer.
 */
#include "output/output_policy.h"

#include "output/replace_file.h"

OutputCheck checkOutput(const char* name, const OutputRun& run) {
    OutputCheck check;
    const NameStanding standing = standingOfName(name);
    if (standing == NameStanding::nothing) {
        // With -f the write replaces whatever takes the name meanwhile, as
        // it would have replaced a file found there.
        check.replaces = run.force;
        return check;
    }
    const FileIdentity reached = identityOfName(name, true);
    for (std::size_t i = 0; i < run.inputCount; ++i) {
        if (sameFile(reached, run.inputs[i])) {
            check.refusal = i == run.ownInput ? OutputRefusal::theInput : OutputRefusal::anInput;
            return check;
        }
    }
    for (std::size_t i = 0; i < run.writtenCount; ++i) {
        if (sameFile(reached, run.written[i])) {
            check.refusal = OutputRefusal::writtenAlready;
            return check;
        }
    }
    // Tested only after both loops, so that even with -f an input or an output already written is
    // refused, and told as that.
    if (standing == NameStanding::other) {
        check.refusal = OutputRefusal::notAFile;
    } else if (standing == NameStanding::stream) {
        check.refusal = OutputRefusal::standardStream;
    } else if (run.force || sameFile(identityOfName(name, false), run.replaceable)) {
        check.replaces = true;
    } else {
        check.refusal = OutputRefusal::exists;
    }
    return check;
}
