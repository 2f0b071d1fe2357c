/*
 * Makes a randomly named folder under the system's temporary directory, keeps its path for the
 * object's life and removes the tree with it. Files are written and read in binary mode, so bytes
 * pass unchanged on every platform.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / ("d88cut-test-" + std::to_string(random()));
        std::error_code error;
        // False when the name is already taken, so an existing folder is never adopted; the loop
        // then tries another number.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch folder");
}

TempDir::~TempDir() {
    std::error_code error;
    // A test may have made parts of it read-only.
    for (const auto& entry : fs::recursive_directory_iterator(path_, error)) {
        // The walk enters a folder only on its next step, so a locked one is opened up before it
        // is read.
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    // The walk yields only what lies inside; the folder itself must be writable too before its
    // entries can be removed.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
    const std::string target = file(name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + target);
    }
    return target;
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) { return fs::exists(path); }
