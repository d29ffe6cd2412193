/*
 * Test helpers that hold settings files as raw bytes and inspect what a store leaves on disk.
 * kNewFile is the exact content expected after a first start: a byte-order mark, an empty line,
 * then group headers and "name = value" keys, each ending in CR LF. InodeOf and PermissionsOf stat
 * a path and return 0 when stat fails, so a missing file reads as inode 0 or mode 0. A changed
 * inode shows the file was replaced rather than rewritten in place.
 */
#pragma once

// Settings files as bytes, and what a test needs to look at them.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace hp::settings::testing {

// The same three bytes SettingsFile writes first and looks for when opening.
inline const std::string kMark = "\xEF\xBB\xBF";

using hp::test::ReadBytes;
using hp::test::TempDir;
using hp::test::WriteBytes;

// What a first start leaves behind after an orderly close.
inline const std::string kNewFile = kMark +
                                    "\r\n"
                                    "[Номер порта -1]\r\n"
                                    "Порт = 0\r\n"
                                    "[Цвет фона RGB]\r\n"
                                    "Фон R = 0\r\n"
                                    "Фон G = 0\r\n"
                                    "Фон B = 40\r\n"
                                    "[Цвет фона кнопок RGB]\r\n"
                                    "Фон кнопки R = 0\r\n"
                                    "Фон кнопки G = 0\r\n"
                                    "Фон кнопки B = 255\r\n"
                                    "[Цвет текста RGB]\r\n"
                                    "Цвет текста R = 255\r\n"
                                    "Цвет текста G = 255\r\n"
                                    "Цвет текста B = 0\r\n"
                                    "[Положение окна XY]\r\n"
                                    "X = 0\r\n"
                                    "Y = 110\r\n";

inline ino_t InodeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Masking with 07777 drops the file-type bits: a regular file with mode 0100644 gives 0644.
inline mode_t PermissionsOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The names in a folder, sorted: what a store left beside the settings file.
inline std::vector<std::string> NamesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    // This overload throws on error, failing the test; "." and ".." are never listed.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace hp::settings::testing
