#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace hp::settings {

namespace {

namespace fs = std::filesystem;

// The program's own file is a few hundred bytes. Of anything longer only this much is read
// (holding it all as entries could take gigabytes), and such a file is never rewritten, so
// nothing beyond what was read is lost.
constexpr off_t kMaxFileSize = off_t{4} << 20;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBlanks = " \t";

// kUnlocked: opened on a file system without locks, so nothing tells us we are alone.
enum class OpenResult { kLocked, kUnlocked, kBusy, kFailed };

int OpenRegular(const char* path, int flags, mode_t mode) {
    // O_NONBLOCK keeps a FIFO put in the file's place from hanging the open.
    int fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Opens the file and takes the exclusive lock that tells a second copy of the program to keep
// its hands off. kBusy: another process holds the lock.
OpenResult OpenLocked(const char* path, int flags, mode_t mode, int& fd_out) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fd = OpenRegular(path, flags, mode);
        if (fd < 0) return OpenResult::kFailed;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                ::close(fd);
                return OpenResult::kBusy;
            }
            // A file system without locks: the file is still ours to use.
            fd_out = fd;
            return OpenResult::kUnlocked;
        }
        // The holder's Flush may have renamed a new file over the path between our open and our
        // lock; the lock only counts when it is on the file the path names now.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path, &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fd_out = fd;
            return OpenResult::kLocked;
        }
        ::close(fd);
    }
    return OpenResult::kBusy;
}

enum class ReadResult { kWhole, kHead, kFailed };

// Reads the file, or of a file too large to hold its first kMaxFileSize bytes up to the
// last line end among them.
ReadResult ReadAll(int fd, std::string& out) {
    out.clear();
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadResult::kFailed;
        }
        if (n == 0) return ReadResult::kWhole;
        offset += n;
        out.append(buffer, static_cast<std::size_t>(n));
        if (offset > kMaxFileSize) {
            out.resize(static_cast<std::size_t>(kMaxFileSize));
            const std::size_t end = out.find_last_of("\r\n");
            out.resize(end == std::string::npos ? 0 : end + 1);
            return ReadResult::kHead;
        }
    }
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void SyncDirectory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// ".Ardo_Setup.ini." beside the file: its temporary files add six letters or digits.
std::string TempPrefix(const fs::path& path) {
    return "." + path.filename().string() + ".";
}

fs::path DirectoryOf(const fs::path& path) {
    fs::path dir = path.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

// Without a byte-order mark every byte is one ISO 8859-1 character.
std::string Latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters ignore case; Cyrillic and every other byte must match exactly.
bool NamesMatch(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading white space, an optional sign, then digits up to the first other character.
int32_t ParseInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // A hand-typed number longer than 32 bits hold clamps to the int32 range: the magnitude
    // stops growing at 2^31, so the arithmetic never overflows however many digits follow.
    constexpr int64_t kCeiling = int64_t{1} << 31;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > kCeiling) magnitude = kCeiling;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);  // -2^31 at the lowest, which fits
}

}  // namespace

SettingsFile::SettingsFile() = default;

SettingsFile::~SettingsFile() {
    Close();
}

bool SettingsFile::Open(const std::filesystem::path& path) {
    Flush();
    int fd = -1;
    bool read_only = false;
    const OpenResult opened = OpenLocked(path.c_str(), O_RDWR, 0, fd);
    if (opened != OpenResult::kLocked && opened != OpenResult::kUnlocked) {
        // Not writable, or a second copy of the program: read what is on disk, never write.
        fd = OpenRegular(path.c_str(), O_RDONLY, 0);
        if (fd < 0) return false;
        read_only = true;
    }
    std::string content;
    const ReadResult read = ReadAll(fd, content);
    if (read != ReadResult::kWhole) {
        // Keep it open so it is not taken for a missing file and recreated, but never write it:
        // we could not hold all it holds.
        read_only = true;
        if (read == ReadResult::kFailed) content.clear();
    }
    fd_ = fd;
    read_only_ = read_only;
    std::error_code error;
    path_ = fs::canonical(path, error);
    if (error) path_ = path;
    if (opened == OpenResult::kLocked && !read_only_) RemoveLeftovers();
    blank_ = read == ReadResult::kWhole &&
             std::string_view(content)
                     .substr(content.starts_with(kByteOrderMark) ? 3 : 0)
                     .find_first_not_of(kLineEnd) == std::string_view::npos;

    if (content.size() >= kByteOrderMark.size() && content.starts_with(kByteOrderMark)) {
        Parse(std::string_view(content).substr(kByteOrderMark.size()));
    } else {
        Parse(Latin1ToUtf8(content));
    }
    return true;
}

bool SettingsFile::Create(const std::filesystem::path& path) {
    Flush();
    int fd = -1;
    const OpenResult opened = OpenLocked(path.c_str(), O_RDWR | O_CREAT, 0644, fd);
    if (opened != OpenResult::kLocked && opened != OpenResult::kUnlocked) return false;
    // Emptied only once the lock is ours, so a file another running copy holds is never cut.
    if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    read_only_ = false;
    std::error_code error;
    path_ = fs::canonical(path, error);
    if (error) path_ = path;
    if (opened == OpenResult::kLocked) RemoveLeftovers();
    return true;
}

bool SettingsFile::SelectGroup(std::string_view name) {
    if (name.empty()) {
        current_.reset();
        pending_.reset();
        return true;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].kind == Kind::kGroup && NamesMatch(entries_[i].name, name)) {
            current_ = i;
            pending_.reset();
            return true;
        }
    }
    pending_ = std::string(name);
    return false;
}

int32_t SettingsFile::ReadInt(std::string_view key, int32_t defaultValue) const {
    if (!IsOpen() || pending_) return defaultValue;
    std::optional<std::size_t> found = FindKey(key);
    return found ? ParseInt(entries_[*found].value) : defaultValue;
}

void SettingsFile::WriteInt(std::string_view key, int32_t value) {
    if (!IsOpen()) return;
    if (pending_) {
        entries_.push_back({Kind::kGroup, std::move(*pending_), {}});
        current_ = entries_.size() - 1;
        pending_.reset();
    }
    std::string text = std::to_string(value);
    if (std::optional<std::size_t> found = FindKey(key)) {
        entries_[*found].name = key;  // the caller's letter case wins
        entries_[*found].value = std::move(text);
    } else {
        // Inserting at the end of the current section never moves the current header.
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(SectionEnd()),
                        {Kind::kKey, std::string(key), std::move(text)});
    }
    changed_ = true;
}

void SettingsFile::Flush() {
    if (IsOpen() && changed_ && !read_only_) WriteOut();
    Close();
}

void SettingsFile::Commit() {
    if (IsOpen() && changed_ && !read_only_ && WriteOut()) changed_ = false;
}

void SettingsFile::Close() {
    if (fd_ >= 0) ::close(fd_);  // also drops the lock
    fd_ = -1;
    read_only_ = false;
    changed_ = false;
    blank_ = false;
    path_.clear();
    entries_.clear();
    current_.reset();
    pending_.reset();
}

void SettingsFile::Parse(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of(kLineEnd, pos);
        if (end == std::string_view::npos) end = text.size();
        ParseLine(text.substr(pos, end - pos));
        pos = text.find_first_not_of(kLineEnd, end);
        if (pos == std::string_view::npos) break;
    }
}

void SettingsFile::ParseLine(std::string_view line) {
    std::size_t start = line.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return;
    line.remove_prefix(start);

    if (line.front() == ';') {
        line.remove_prefix(1);
        if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        entries_.push_back({Kind::kComment, {}, std::string(line)});
    } else if (line.front() == '[') {
        line.remove_prefix(1);
        entries_.push_back({Kind::kGroup, std::string(line.substr(0, line.find(']'))), {}});
    } else {
        std::size_t equals = line.find('=');
        std::string_view name = line.substr(0, equals);
        std::size_t name_end = name.find_last_not_of(kBlanks);
        name = name.substr(0, name_end == std::string_view::npos ? 0 : name_end + 1);
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = line.substr(equals + 1);
            std::size_t value_start = value.find_first_not_of(kBlanks);
            value.remove_prefix(value_start == std::string_view::npos ? value.size() : value_start);
        }
        entries_.push_back({Kind::kKey, std::string(name), std::string(value)});
    }
}

std::string SettingsFile::Render() const {
    std::string out(kByteOrderMark);
    out += kLineEnd;
    for (const Entry& entry : entries_) {
        switch (entry.kind) {
            case Kind::kGroup:
                out += '[';
                out += entry.name;
                out += ']';
                break;
            case Kind::kComment:
                out += "; ";
                out += entry.value;
                break;
            case Kind::kKey:
                out += entry.name;
                out += " = ";
                out += entry.value;
                break;
        }
        out += kLineEnd;
    }
    return out;
}

// The new content goes to a temporary file beside the settings file and is renamed over it
// only once it is safely on disk, so a crash, a full disk or a failed write leaves the old
// file whole. The new file is locked before it takes the name and stays open in place of the
// old one, so a second copy of the program is kept off it for the rest of the run.
bool SettingsFile::WriteOut() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    std::string temp = (DirectoryOf(path_) / (TempPrefix(path_) + "XXXXXX")).string();
    int temp_fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (temp_fd < 0) return false;

    // On a file system without locks the file is ours all the same, as it was at the open.
    const bool locked = ::flock(temp_fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    const bool ok = locked && ::fchmod(temp_fd, st.st_mode & 07777) == 0 &&
                    WriteAll(temp_fd, Render()) && ::fsync(temp_fd) == 0;
    if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0) {
        ::close(temp_fd);
        ::unlink(temp.c_str());
        return false;
    }
    SyncDirectory(DirectoryOf(path_));
    ::close(fd_);
    fd_ = temp_fd;
    return true;
}

// A process killed in the middle of a write leaves its temporary file behind. Only the
// holder of the lock writes, so whatever is there when we take it is stale.
void SettingsFile::RemoveLeftovers() const {
    const std::string prefix = TempPrefix(path_);
    std::error_code error;
    for (fs::directory_iterator it(DirectoryOf(path_), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
            continue;
        }
        std::error_code ignored;
        if (it->symlink_status(ignored).type() == fs::file_type::regular) {
            fs::remove(it->path(), ignored);
        }
    }
}

std::size_t SettingsFile::SectionBegin() const {
    return current_ ? *current_ + 1 : 0;
}

std::size_t SettingsFile::SectionEnd() const {
    for (std::size_t i = SectionBegin(); i < entries_.size(); ++i) {
        if (entries_[i].kind == Kind::kGroup) return i;
    }
    return entries_.size();
}

std::optional<std::size_t> SettingsFile::FindKey(std::string_view key) const {
    for (std::size_t i = SectionBegin(); i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        if (entry.kind == Kind::kGroup) break;
        if (entry.kind == Kind::kKey && NamesMatch(entry.name, key)) return i;
    }
    return std::nullopt;
}

}  // namespace hp::settings
