// A folder of the fuzz process alone for the files its target writes, so
// that parallel jobs (-fork, -jobs) never meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes "PREFIX-XXXXXX" in $TMPDIR (else /tmp), to be removed with every
// file in it when the process exits. Its path, or empty when it cannot be
// made. One a process.
std::string makeScratchFolder(const char* prefix);

// Writes `size` bytes as the file NAME in `folder` and returns its path, or
// empty when it cannot be written whole.
std::string writeScratchFile(const std::string& folder, const char* name, const std::uint8_t* data,
                             std::size_t size);
