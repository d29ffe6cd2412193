/*
 * Helpers shared by the settings tests: the mark the store writes at the start of a file, the
 * directory and byte helpers taken into this namespace, and stat-based inode and permission
 * lookups.
 */
#pragma once

// A fresh directory per test, and whole files as bytes.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace hp::settings::testing {

inline const std::string kMark = "\xEF\xBB\xBF";

using hp::test::ReadBytes;
using hp::test::TempDir;
using hp::test::WriteBytes;

inline ino_t InodeOf(const std::filesystem::path& path) {
    struct stat st {};
    // Gives 0 when stat fails, so two missing files compare equal.
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

inline mode_t PermissionsOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace hp::settings::testing
