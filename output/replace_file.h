// Writing output files without ever leaving half of one behind: the safe
// replacement that every program of the family writes its files through.
//
// A file is never written in place. Its bytes go to a fresh temporary file
// beside it, "NAME.PROGRAM-" and 16 random hexadecimal digits ".tmp",
// created exclusively (another name is drawn when one is taken), which is
// renamed over NAME only once it is written and closed in full. Until then
// a file called NAME is left exactly as it was; after a failure the
// temporary is removed. A replaced regular file keeps its permission bits,
// and its owner and group where the process may set them; a new file gets
// the usual mode (0666 less the umask). A symbolic link called NAME is
// replaced by the new file, not followed.
//
// One temporary exists at a time: the one a signal that ends the program
// removes (see prepareOutputFiles). Names are the system's bytes on POSIX
// and UTF-8 on Windows; a reason is the C library's text for the error.
// Windows replaces no file that is open without leave to delete it (the
// reader's input among them): a program that replaces its own input
// closes it before commit there.
//
// No heap allocation, no exceptions: d88cut uses this layer.
#pragma once

#include <cstddef>
#include <cstdint>

// Called once, before the first file is written and before any other
// handler for these signals is set. `program` names the temporaries (at
// most 15 characters; kept as a pointer, so a string literal).
//
// A write the system refuses must fail as a write, never end the program:
// the signal a file-size limit raises (SIGXFSZ) is ignored, so that such a
// write fails with EFBIG and is reported like a full disk. Every signal
// from outside whose default action ends the process (on POSIX HUP, INT,
// QUIT, TERM, USR1, USR2, ALRM, VTALRM, PROF, XCPU, PIPE and, where the
// system has them, POLL and PWR; on Windows INT, BREAK and TERM) removes
// the temporary being written, then ends the program by that same signal,
// as it would have ended without the handler. A signal that was ignored
// when the program started (nohup; a program that ignores SIGPIPE before
// this call) stays ignored.
void prepareOutputFiles(const char* program);

// Removes the temporary being written, if any, as a signal that ends the
// program would, for a program about to end at once without unwinding
// (memory refused): the file it was to replace stays as it was. Takes no
// memory and is safe in a signal handler.
void abandonOutputFilesNow();

// What stands under a name, for a program that replaces only files: begin
// replaces whatever has the name, and a symbolic link is replaced, not
// written through, so that what it leads to decides.
enum class NameStanding {
    nothing,
    file,    // a regular file, or a symbolic link to one or to nothing
    other,   // a folder, a device (/dev/null), a FIFO, a socket, or a symbolic
             // link to one of those: a file would take its place
    stream,  // a symbolic link to the regular file that standard input, output
             // or error has open, as /dev/stdout is under `> file` (POSIX)
};
NameStanding standingOfName(const char* name);

// What stands under the name a replacement is to replace, as begin finds
// it (a link is not followed) before it makes the temporary.
struct ExistingFile {
    bool regular = false;   // a regular file stands there
    bool link = false;      // a symbolic link stands there (POSIX)
    std::int64_t size = 0;  // a regular file's length in bytes
};

// A caller's veto on replacing a file: asked only when a regular file or a
// symbolic link stands under the name (without a system call of its own),
// so that a program can refuse to replace its own input, also where a link
// leads to it, at no cost for the other names. True refuses the
// replacement.
using ReplacementVeto = bool (*)(const char* name, const ExistingFile& existing, void* context);

// A file being replaced piece by piece (a copy of an image of any size,
// say): begin, write as often as needed, then commit or abandon. The
// destructor abandons what was neither committed nor abandoned.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile() { abandon(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary beside `name` (the name is copied). False, with
    // the reason, when it cannot be made (among others: the name is too
    // long, or another replacement is under way) or `veto` refused it;
    // nothing is then left behind.
    [[nodiscard]] bool begin(const char* name, char* reason, std::size_t reasonBytes,
                             ReplacementVeto veto = nullptr, void* vetoContext = nullptr);

    // Like begin, for a file that is to replace nothing: false, with the
    // reason for EEXIST, when anything already has the name (a file, a
    // folder, a link, a link that leads nowhere), and the commit that follows
    // never replaces either (see commit).
    [[nodiscard]] bool beginNew(const char* name, char* reason, std::size_t reasonBytes);

    // Appends `size` bytes. False, with the reason, when they could not all
    // be written (a full disk, a file-size limit); the temporary stays
    // until commit, which then refuses it, or abandon.
    [[nodiscard]] bool write(const void* data, std::size_t size, char* reason,
                             std::size_t reasonBytes);

    // Closes the temporary and renames it over the name given to begin.
    // False, with the reason, when any write failed, the close reported a
    // failure or the rename was refused: the temporary is then removed and
    // an existing file of that name is as it was. Either way the
    // replacement is over.
    // After beginNew the rename replaces nothing: a name that something took
    // since (another program's file, say) fails it with EEXIST, and what
    // took it stays. Where the system renames without replacing in one step
    // (Linux's renameat2 with RENAME_NOREPLACE, Windows' MoveFileEx without
    // MOVEFILE_REPLACE_EXISTING) nothing can slip in between; elsewhere a
    // hard link made under the name, which fails when the name is taken,
    // stands in for it, and on a file system that has neither the name is
    // looked at once more just before the rename.
    [[nodiscard]] bool commit(char* reason, std::size_t reasonBytes);

    // Closes and removes the temporary; the named file is as it was. Does
    // nothing when no replacement is under way.
    void abandon();

    // True between a successful begin and commit or abandon.
    bool active() const { return descriptor_ >= 0; }

    // The error number of the last begin, beginNew, write or commit that
    // failed (EEXIST: the name is taken, for a file begun by beginNew); 0
    // when the last of them succeeded.
    int failure() const { return failure_; }

private:
    bool start(const char* name, bool replaces, ReplacementVeto veto, void* vetoContext,
               char* reason, std::size_t reasonBytes);
    bool fail(int error, char* reason, std::size_t reasonBytes);

    int descriptor_ = -1;
    int writeError_ = 0;  // the first failed write's error number
    int failure_ = 0;
    bool replaces_ = true;  // false after beginNew
};

// Writes `size` bytes as the file `name` in one replacement: begin (with
// the veto, if any), one write, commit. On failure returns false with the
// reason in `reason`; the temporary is removed and an existing file called
// `name` is left as it was.
[[nodiscard]] bool writeWholeFile(const char* name, const std::uint8_t* data, std::int32_t size,
                                  char* reason, std::size_t reasonBytes,
                                  ReplacementVeto veto = nullptr, void* vetoContext = nullptr);

// The same for a file that is to replace nothing, through beginNew: false
// when anything has the name, before or at the rename, and then, with
// `nameTaken` given, *nameTaken true (false for any other failure); what
// has the name is left as it was.
[[nodiscard]] bool writeNewFile(const char* name, const std::uint8_t* data, std::int32_t size,
                                char* reason, std::size_t reasonBytes, bool* nameTaken = nullptr);
