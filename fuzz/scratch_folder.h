// A folder of the fuzz process alone for the files its target writes, so
// that parallel jobs (-fork, -jobs) never meet.
#pragma once

#include <string>

// Makes "PREFIX-XXXXXX" in $TMPDIR (else /tmp), to be removed with every
// file in it when the process exits. Its path, or empty when it cannot be
// made. One a process.
std::string makeScratchFolder(const char* prefix);
