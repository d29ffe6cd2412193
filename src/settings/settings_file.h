#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hp::settings {

// The INI store behind the settings file. The file stays open, and locked against a second
// copy of the program, from Open or Create until Flush; Flush is the only call that writes.
// Names are UTF-8 and match with only the ASCII letters compared case-blind.
class SettingsFile {
public:
    SettingsFile();
    // Closes without writing: the file on disk changes only through Flush.
    ~SettingsFile();

    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // Flushes and forgets any open file, then opens an existing file (never creates one).
    // When the file cannot be opened for writing or another process holds it, it is opened
    // read-only and the store never writes it.
    bool Open(const std::filesystem::path& path);
    // Flushes and forgets any open file, then creates the file or empties an existing one at
    // once; the store starts with no entries.
    bool Create(const std::filesystem::path& path);

    // Makes the first group of that name current, or remembers the name as pending when there
    // is none. An empty name selects the entries before the first group header.
    bool SelectGroup(std::string_view name);
    int32_t ReadInt(std::string_view key, int32_t defaultValue) const;
    void WriteInt(std::string_view key, int32_t value);
    // Writes the entries back when they were changed and the file is writable, then closes.
    void Flush();
    // Writes the entries now when they were changed and the file is writable; the file stays
    // open and locked, and only later changes make Flush write again.
    void Commit();

    bool IsOpen() const { return fd_ >= 0; }
    // The opened file held nothing but line ends, after an optional byte-order mark.
    bool IsBlank() const { return blank_; }
    bool IsReadOnly() const { return read_only_; }
    bool Changed() const { return changed_; }

private:
    enum class Kind { kGroup, kComment, kKey };
    struct Entry {
        Kind kind;
        std::string name;   // group or key name; empty for a comment
        std::string value;  // key value, or the comment's text
    };

    void Close();
    void Parse(std::string_view text);
    void ParseLine(std::string_view line);
    std::string Render() const;
    bool WriteOut();
    void RemoveLeftovers() const;
    std::size_t SectionBegin() const;
    std::size_t SectionEnd() const;
    std::optional<std::size_t> FindKey(std::string_view key) const;

    int fd_ = -1;
    bool read_only_ = false;
    bool changed_ = false;
    bool blank_ = false;
    std::filesystem::path path_;  // where Flush puts the file, symbolic links resolved
    std::vector<Entry> entries_;
    std::optional<std::size_t> current_;  // index of the current group's header
    std::optional<std::string> pending_;
};

}  // namespace hp::settings
