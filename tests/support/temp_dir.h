// Scratch folders and files for tests, removed when the test ends.
#pragma once

#include <string>
#include <vector>

#include "fixtures/d88_builder.h"

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes bytes as a file in this folder and returns its path.
    std::string write(const std::string& name, const Bytes& bytes) const;
    // The names of the entries in this folder, sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

Bytes readFile(const std::string& path);
bool fileExists(const std::string& path);
