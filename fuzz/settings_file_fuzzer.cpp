// Any bytes as the settings file, opened by the store from a scratch directory (tmpfs where
// there is one). For every input:
//  - Open succeeds, and every group and key name in the file, and the program's own names, read
//    what a reference parse of the file format says (the reference below is written from the
//    format's rules, not from the store);
//  - a Flush without changes leaves the bytes as they were and nothing else in the directory;
//  - values written read back at once, and the file written is exactly the reference rendering
//    of the entries with those writes applied;
//  - a second parse of the written file reads what the store held before it wrote.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz_check.h"
#include "settings/panel_settings.h"
#include "settings/settings_file.h"

namespace {

namespace fs = std::filesystem;
using hp::settings::PanelSettings;
using hp::settings::SettingsFile;

constexpr std::string_view kMark = "\xEF\xBB\xBF";
// The default every read passes, so a name that is not there shows.
constexpr int32_t kAbsent = -1234567891;
// Never a group: a name cannot hold a line end.
constexpr std::string_view kMissingGroup = "\nno such group";

// The program's stored fields, in file order.
struct ProgramField {
    std::string_view group;
    std::string_view key;
    int32_t PanelSettings::*field;
};
const ProgramField kProgramFields[] = {
    {"Номер порта -1", "Порт", &PanelSettings::PortIndex},
    {"Цвет фона RGB", "Фон R", &PanelSettings::BackgroundR},
    {"Цвет фона RGB", "Фон G", &PanelSettings::BackgroundG},
    {"Цвет фона RGB", "Фон B", &PanelSettings::BackgroundB},
    {"Цвет фона кнопок RGB", "Фон кнопки R", &PanelSettings::ButtonFaceR},
    {"Цвет фона кнопок RGB", "Фон кнопки G", &PanelSettings::ButtonFaceG},
    {"Цвет фона кнопок RGB", "Фон кнопки B", &PanelSettings::ButtonFaceB},
    {"Цвет текста RGB", "Цвет текста R", &PanelSettings::TextR},
    {"Цвет текста RGB", "Цвет текста G", &PanelSettings::TextG},
    {"Цвет текста RGB", "Цвет текста B", &PanelSettings::TextB},
    {"Положение окна XY", "X", &PanelSettings::WindowX},
    {"Положение окна XY", "Y", &PanelSettings::WindowY},
};

// ---- The reference: the file format's rules, written out plainly ----

struct Line {
    enum Kind { kGroup, kComment, kKey } kind;
    std::string name;
    std::string value;  // a key's value or a comment's text
};

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Fold(x) == Fold(y); });
}

// Without a byte-order mark the bytes are ISO 8859-1: each is the code point of its character.
std::string Latin1AsUtf8(std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        const char32_t point = b;
        if (point < 0x80) {
            out += static_cast<char>(point);
        } else {
            out += static_cast<char>(0xC0 | (point >> 6));
            out += static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    return out;
}

void ParseLine(std::string_view line, std::vector<Line>& lines) {
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (line.empty()) return;
    if (line.front() == ';') {
        line.remove_prefix(1);
        if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        lines.push_back({Line::kComment, "", std::string(line)});
    } else if (line.front() == '[') {
        line.remove_prefix(1);
        lines.push_back({Line::kGroup, std::string(line.substr(0, line.find(']'))), ""});
    } else {
        const std::size_t equals = line.find('=');
        std::string_view name = line.substr(0, equals);
        while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = line.substr(equals + 1);
            while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
        }
        lines.push_back({Line::kKey, std::string(name), std::string(value)});
    }
}

// Leading white space, a sign, digits; a number beyond 32 bits stops at the nearest end.
int32_t Number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() &&
           std::string_view(" \t\n\v\f\r").find(text[i]) != std::string_view::npos) {
        ++i;
    }
    int sign = 1;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) sign = text[i++] == '-' ? -1 : 1;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 40);
    }
    value *= sign;
    value = std::clamp<long long>(value, std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(value);
}

struct Reference {
    std::vector<Line> lines;
    bool blank = false;
    std::optional<std::size_t> current;
    std::optional<std::string> pending;

    explicit Reference(std::string_view bytes) {
        const std::string text = bytes.starts_with(kMark) ? std::string(bytes.substr(kMark.size()))
                                                          : Latin1AsUtf8(bytes);
        blank = std::all_of(text.begin(), text.end(), IsLineEnd);
        std::size_t i = 0;
        while (i < text.size()) {
            std::size_t end = i;
            while (end < text.size() && !IsLineEnd(text[end])) ++end;
            ParseLine(std::string_view(text).substr(i, end - i), lines);
            i = end;
            while (i < text.size() && IsLineEnd(text[i])) ++i;
        }
    }

    bool Select(std::string_view group) {
        if (group.empty()) {
            current.reset();
            pending.reset();
            return true;
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == Line::kGroup && SameName(lines[i].name, group)) {
                current = i;
                pending.reset();
                return true;
            }
        }
        pending = std::string(group);
        return false;
    }

    std::size_t Begin() const { return current ? *current + 1 : 0; }
    std::size_t End() const {
        std::size_t i = Begin();
        while (i < lines.size() && lines[i].kind != Line::kGroup) ++i;
        return i;
    }

    std::optional<std::size_t> Find(std::string_view key) const {
        for (std::size_t i = Begin(); i < End(); ++i) {
            if (lines[i].kind == Line::kKey && SameName(lines[i].name, key)) return i;
        }
        return std::nullopt;
    }

    int32_t Read(std::string_view key, int32_t fallback) const {
        if (pending) return fallback;
        const std::optional<std::size_t> found = Find(key);
        return found ? Number(lines[*found].value) : fallback;
    }

    void Write(std::string_view key, int32_t value) {
        if (pending) {
            lines.push_back({Line::kGroup, *pending, ""});
            current = lines.size() - 1;
            pending.reset();
        }
        if (const std::optional<std::size_t> found = Find(key)) {
            lines[*found].name = key;
            lines[*found].value = std::to_string(value);
        } else {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(End()),
                         {Line::kKey, std::string(key), std::to_string(value)});
        }
    }

    std::string Render() const {
        std::string out = std::string(kMark) + "\r\n";
        for (const Line& line : lines) {
            if (line.kind == Line::kGroup) out += "[" + line.name + "]";
            if (line.kind == Line::kComment) out += "; " + line.value;
            if (line.kind == Line::kKey) out += line.name + " = " + line.value;
            out += "\r\n";
        }
        return out;
    }

    // The name that selects each section that can be read: "" for the entries before the first
    // group, then each group whose name no earlier group has. A group named "" is out of reach.
    std::vector<std::string> SectionNames() const {
        std::vector<std::string> names{""};
        for (const Line& line : lines) {
            if (line.kind != Line::kGroup || line.name.empty()) continue;
            if (std::none_of(names.begin() + 1, names.end(),
                             [&](const std::string& n) { return SameName(n, line.name); })) {
                names.push_back(line.name);
            }
        }
        return names;
    }

    // The key names of the current section, and the program's own.
    std::vector<std::string> KeysToRead() const {
        std::vector<std::string> keys;
        if (!pending) {
            for (std::size_t i = Begin(); i < End(); ++i) {
                if (lines[i].kind == Line::kKey) keys.push_back(lines[i].name);
            }
        }
        for (const ProgramField& field : kProgramFields) keys.emplace_back(field.key);
        keys.emplace_back("no such key");
        return keys;
    }
};

// ---- Files ----

struct Scratch {
    fs::path dir;
    fs::path file;

    Scratch() {
        const bool shm = ::access("/dev/shm", W_OK) == 0;
        std::string pattern =
            ((shm ? fs::path("/dev/shm") : fs::temp_directory_path()) / "hp-fuzz-settings-XXXXXX")
                .string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "no scratch directory");
        dir = pattern;
        file = dir / "Ardo_Setup.ini";
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good(), "cannot write %s", path.c_str());
}

// The store writes through a temporary file; none may stay behind.
void CheckAlone(const Scratch& scratch) {
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.dir)) {
        FUZZ_CHECK(entry.path() == scratch.file, "left behind: %s", entry.path().c_str());
    }
}

// splitmix64: the writes are chosen from the input, so a run can be repeated.
struct Random {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
};

// Flips the case of some ASCII letters: names match without regard to it.
std::string Recased(std::string name, Random& random) {
    for (char& c : name) {
        if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && random.Below(2)) c ^= 0x20;
    }
    return name;
}

// ---- Properties ----

// Opens the bytes, reads every name, and flushes without a change.
void CheckReads(std::string_view bytes) {
    Scratch& scratch = TheScratch();
    WriteFile(scratch.file, bytes);
    Reference reference(bytes);

    SettingsFile store;
    FUZZ_CHECK(store.Open(scratch.file), "Open failed");
    FUZZ_CHECK(!store.IsReadOnly(), "opened read-only");
    FUZZ_CHECK(store.IsBlank() == reference.blank, "blank: store %d", store.IsBlank());

    for (const std::string& group : reference.SectionNames()) {
        FUZZ_CHECK(store.SelectGroup(group) == reference.Select(group), "group [%s]",
                   group.c_str());
        for (const std::string& key : reference.KeysToRead()) {
            const int32_t read = store.ReadInt(key, kAbsent);
            const int32_t expected = reference.Read(key, kAbsent);
            FUZZ_CHECK(read == expected, "[%s] %s: read %d, expected %d", group.c_str(),
                       key.c_str(), read, expected);
        }
    }
    FUZZ_CHECK(!store.SelectGroup(kMissingGroup), "a missing group was found");
    reference.Select(kMissingGroup);
    for (const std::string& key : reference.KeysToRead()) {
        FUZZ_CHECK(store.ReadInt(key, kAbsent) == kAbsent, "%s read in a missing group",
                   key.c_str());
    }

    PanelSettings settings;
    hp::settings::LoadSettings(store, settings);
    for (const ProgramField& field : kProgramFields) {
        reference.Select(field.group);
        FUZZ_CHECK(settings.*field.field == reference.Read(field.key, 0), "field %.*s",
                   static_cast<int>(field.key.size()), field.key.data());
    }

    FUZZ_CHECK(!store.Changed(), "reads changed the store");
    store.Flush();
    FUZZ_CHECK(ReadFile(scratch.file) == bytes, "a Flush without changes changed the file");
    CheckAlone(scratch);
}

// Reads of every readable name, as (group, key, value).
using Reads = std::vector<std::tuple<std::string, std::string, int32_t>>;

Reads ReadEverything(SettingsFile& store, Reference& reference) {
    Reads reads;
    for (const std::string& group : reference.SectionNames()) {
        store.SelectGroup(group);
        reference.Select(group);
        for (const std::string& key : reference.KeysToRead()) {
            const int32_t read = store.ReadInt(key, kAbsent);
            FUZZ_CHECK(read == reference.Read(key, kAbsent), "[%s] %s after writes: %d vs %d",
                       group.c_str(), key.c_str(), read, reference.Read(key, kAbsent));
            reads.emplace_back(group, key, read);
        }
    }
    return reads;
}

int32_t AnyValue(Random& random) {
    switch (random.Below(4)) {
        case 0:
            return std::numeric_limits<int32_t>::min() + static_cast<int32_t>(random.Below(2));
        case 1:
            return std::numeric_limits<int32_t>::max();
        case 2:
            return static_cast<int32_t>(random.Below(600)) - 300;
        default:
            return static_cast<int32_t>(static_cast<uint32_t>(random.Next()));
    }
}

// Writes a few values chosen from the input, then writes the file and reads it again.
void CheckWrites(std::string_view bytes, uint64_t seed) {
    Scratch& scratch = TheScratch();
    WriteFile(scratch.file, bytes);
    Reference reference(bytes);
    Random random{seed};

    SettingsFile store;
    FUZZ_CHECK(store.Open(scratch.file), "Open failed");
    const std::size_t writes = 1 + random.Below(8);
    for (std::size_t w = 0; w < writes; ++w) {
        if (random.Below(8) == 0) {
            // The program's own way: all eleven fields at once.
            PanelSettings settings;
            for (const ProgramField& field : kProgramFields)
                settings.*field.field = AnyValue(random);
            hp::settings::SaveSettings(store, settings);
            for (const ProgramField& field : kProgramFields) {
                reference.Select(field.group);
                reference.Write(field.key, settings.*field.field);
            }
            continue;
        }

        const std::vector<std::string> sections = reference.SectionNames();
        std::string group;
        switch (random.Below(4)) {
            case 0:
                break;  // the entries before the first group
            case 1:
                group = Recased(sections[random.Below(sections.size())], random);
                break;
            case 2:
                group = kProgramFields[random.Below(std::size(kProgramFields))].group;
                break;
            default:
                group = "Новая группа " + std::to_string(random.Below(3));
        }
        FUZZ_CHECK(store.SelectGroup(group) == reference.Select(group), "select [%s]",
                   group.c_str());

        const std::vector<std::string> keys = reference.KeysToRead();
        std::string key = random.Below(4) == 0 ? "Новый ключ " + std::to_string(random.Below(3))
                                               : Recased(keys[random.Below(keys.size())], random);
        const int32_t value = AnyValue(random);
        store.WriteInt(key, value);
        reference.Write(key, value);
        FUZZ_CHECK(store.ReadInt(key, kAbsent) == value, "[%s] %s did not read back %d",
                   group.c_str(), key.c_str(), value);
        FUZZ_CHECK(store.Changed(), "a write left the store unchanged");
    }

    const Reads before = ReadEverything(store, reference);
    const std::string expected = reference.Render();
    if (random.Below(2)) {
        // Written now; the store stays open and a later Flush has nothing to write.
        store.Commit();
        FUZZ_CHECK(!store.Changed(), "still changed after Commit");
        FUZZ_CHECK(ReadFile(scratch.file) == expected, "Commit wrote other bytes");
        FUZZ_CHECK(ReadEverything(store, reference) == before, "Commit changed the reads");
    }
    store.Flush();
    const std::string written = ReadFile(scratch.file);
    FUZZ_CHECK(written == expected, "the file written is not the entries with the writes");
    CheckAlone(scratch);

    SettingsFile again;
    FUZZ_CHECK(again.Open(scratch.file), "the written file does not open");
    Reference reread(written);
    FUZZ_CHECK(ReadEverything(again, reread) == before, "a second parse reads other values");
    again.Flush();
    FUZZ_CHECK(ReadFile(scratch.file) == written, "a Flush without changes changed the file");

    CheckReads(written);
}

uint64_t Hash(std::string_view bytes) {
    uint64_t h = 0xCBF29CE484222325ULL;  // FNV-1a
    for (unsigned char b : bytes) h = (h ^ b) * 0x100000001B3ULL;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckReads(bytes);
    CheckWrites(bytes, Hash(bytes));
    return 0;
}
