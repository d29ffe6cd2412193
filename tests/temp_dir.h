/*
 * Helpers for tests that touch the filesystem. TempDir makes a uniquely named directory under the
 * system temporary directory and deletes it, with all it holds, when destroyed. ScopedCwd switches
 * the process's working directory for one scope and then switches it back. ReadBytes and
 * WriteBytes move whole files as raw bytes, and WriteTestWav builds a small PCM WAV in memory and
 * writes it through WriteBytes.
 */
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A fresh directory under /tmp, removed again at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hp-test-XXXXXX").string();
        // mkdtemp replaces the six trailing X characters in place, so pattern itself ends up
        // holding the created directory's name.
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // Owner permissions are added back first, because remove_all cannot delete entries inside
        // a directory the owner may not write or search.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs the test inside a directory, as the program runs in its working directory.
class ScopedCwd {
public:
    // old_ is captured in the initializer, before the switch, so destruction returns to whatever
    // directory was current when the guard was made.
    explicit ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

inline std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    // Missing parent directories are created first, so a nested path can be written into an empty
    // directory.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A short, valid 16-bit mono PCM WAV file.
inline void WriteTestWav(const std::filesystem::path& file) {
    // 64 samples of 2 bytes give 128 data bytes. The RIFF size is then 36 + 128 = 164, the byte
    // rate is 8000 × 2 = 16000 and the block align is 2.
    const uint32_t samples = 64, rate = 8000, dataBytes = samples * 2;
    std::string b;
    // Each value is written little-endian, lowest byte first, as WAV headers require.
    auto u32 = [&b](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF)); };
    auto u16 = [&b](uint16_t v) { b.push_back(char(v & 0xFF)); b.push_back(char(v >> 8)); };
    b += "RIFF"; u32(36 + dataBytes); b += "WAVE";
    b += "fmt "; u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    b += "data"; u32(dataBytes);
    b.append(dataBytes, '\0');
    WriteBytes(file, b);
}
