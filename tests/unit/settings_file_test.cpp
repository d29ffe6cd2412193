/*
 * Checks the settings store against files written as raw bytes into a fresh temporary directory
 * for each test: how it reads groups and integer keys, how it writes them back at Flush or Commit,
 * and how it opens, creates, shares and replaces the file. Most tests write the bytes, open a
 * store, select a group, read or write, then compare the exact bytes on disk. Table-driven tests
 * loop over cases under SCOPED_TRACE, so a failure names its case. Expected output is built with
 * Written, so each expectation lists only the lines.
 */
#include "settings/settings_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/settings_files.h"

namespace hp::settings {
namespace {

using namespace std::string_literals;
using testing::InodeOf;
using testing::kMark;
using testing::NamesIn;
using testing::PermissionsOf;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

// Default passed to ReadInt, and a value no case file holds; getting it back means the key was not
// found rather than read as 0.
constexpr int32_t kMissing = -7;
// The bounds that out-of-range numbers clamp to on reading, and the extremes that WriteInt must
// print in full.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// The bytes the store writes for these lines: the mark, an empty first line, CR LF everywhere.
std::string Written(std::initializer_list<std::string> lines) {
    // Example: Written({"[G]", "k = 5"}) gives the mark, CR LF, "[G]" CR LF, "k = 5" CR LF;
    // Written({"a = 1"}) is what a store writes for one key outside any group.
    std::string out = kMark + "\r\n";
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

// Each test gets its own TempDir, and path_ names the settings file inside it; the file does not
// exist until a test writes it.
class SettingsFileTest : public ::testing::Test {
protected:
    // An empty directory path would leave path_ as a bare file name relative to the working
    // directory, so the test stops before touching anything.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

    // Takes write permission away from the directory; false when this user writes anyway.
    bool LockDirectory() {
        ::chmod(dir_.path().c_str(), 0555);
        // The result of chmod is not checked; this access call decides whether the lock took
        // effect, and callers skip or drop the locked case when it did not.
        return ::access(dir_.path().c_str(), W_OK) != 0;
    }

    TempDir dir_;
    // Depends on dir_ being declared first, since members are initialised in declaration order.
    const fs::path path_ = dir_.path() / "Ardo_Setup.ini";
};

// ---- Reading ---------------------------------------------------------------------------------

struct ReadCase {
    // what names the case in the trace; file is the whole file as bytes; group and key go to
    // SelectGroup and ReadInt; expected is what ReadInt returns with kMissing as the default.
    const char* what;
    std::string file;
    std::string group;
    std::string key;
    int32_t expected;
};

// The cases show the reading rules: CR, LF and CR LF all end lines; a group name runs from [ to
// the first ] or the line end; ASCII letters match without case, other letters only exactly; only
// the first matching group and its first matching key count; a key with no = reads as 0, not the
// default; without the mark, bytes read as ISO 8859-1, so a single byte can match "Ä"; with the
// mark, bytes compare as they stand.
const ReadCase kReadCases[] = {
    {"CR LF with mark", kMark + "\r\n[G]\r\nk = 5\r\n", "G", "k", 5},
    {"LF only", "[G]\nk = 5\n", "G", "k", 5},
    {"CR only, no final line end", "[G]\rk = 5", "G", "k", 5},
    {"runs of line ends and blank lines", "\r\n\n[G]\r\r\n\n  \t \nk = 5", "G", "k", 5},
    {"leading blanks", "  \t[G]\n\t k = 5\n", "G", "k", 5},
    {"no spaces around =", "[G]\nk=5", "G", "k", 5},
    {"blanks around =", "[G]\nk \t=\t 5", "G", "k", 5},
    {"text after ] dropped", "[G] junk ]\nk = 5", "G", "k", 5},
    {"header without ]", "[G\nk = 5", "G", "k", 5},
    {"blanks inside brackets belong to the name", "[ G ]\nk = 5", "G", "k", kMissing},
    {"key without = has an empty value", "[G]\nk\n", "G", "k", 0},
    {"semicolon inside a key line is plain text", "[G]\nk;x = 5", "G", "k;x", 5},
    {"commented-out key", "[G]\n;k = 5\n; k = 6", "G", "k", kMissing},
    {"ASCII letters case-blind", "[group]\nx = 5", "GROUP", "X", 5},
    {"Cyrillic key case-exact", kMark + "[G]\nфон R = 5", "G", "Фон R", kMissing},
    {"Cyrillic group case-exact", kMark + "[положение окна XY]\nX = 5", "Положение окна XY", "X",
     kMissing},
    {"Cyrillic exact match", kMark + "[Положение окна XY]\nX = 5", "Положение окна XY", "X", 5},
    {"search stops at the next header", "[G]\n[H]\nk = 5", "G", "k", kMissing},
    {"first of two groups", "[G]\nk = 1\n[G]\nk = 2", "G", "k", 1},
    {"second of two groups is never searched", "[G]\n[G]\nk = 2", "G", "k", kMissing},
    {"first of two keys", "[G]\nk = 1\nk = 2", "G", "k", 1},
    {"empty group name: entries before the first header", "k = 5\n[G]\nk = 6", "", "k", 5},
    {"no mark: ISO 8859-1", "[\xC4]\nk = 5", "Ä", "k", 5},
    {"no mark: Windows-1251 Cyrillic does not match", "[\xD4\xEE\xED]\nk = 5", "Фон", "k",
     kMissing},
    {"mark: invalid UTF-8 compared as bytes", kMark + "[\xFF\xFE]\nk = 5", "\xFF\xFE", "k", 5},
    {"NUL bytes are ordinary characters", kMark + "[G]\na\0b = 5"s, "G", "a\0b"s, 5},
};

TEST_F(SettingsFileTest, ReadsKeysAsThePanelDoes) {
    // Every case rewrites the same path and opens a fresh store, so nothing carries over;
    // SelectGroup's result is not checked because the missing-group cases expect the default.
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path_, c.file);
        SettingsFile store;
        ASSERT_TRUE(store.Open(path_));
        store.SelectGroup(c.group);
        EXPECT_EQ(store.ReadInt(c.key, kMissing), c.expected);
    }
}

// value is placed after "k = " in group G; expected is what ReadInt returns for it.
struct NumberCase {
    std::string value;
    int32_t expected;
};

// Leading digits are read and the rest ignored ("40abc" gives 40, "12 34" gives 12); no digits
// gives 0, not the default; a sign must touch the digits ("- 3" gives 0); out-of-range values
// clamp instead of wrapping ("2147483648" gives kMax); 38 leading zeros still read as 42.
const NumberCase kNumberCases[] = {
    {"40abc", 40},
    {"abc", 0},
    {"", 0},
    {"-1", -1},
    {"-3", -3},
    {"- 3", 0},
    {"+7", 7},
    {"007", 7},
    {"12 34", 12},
    {"5 \t", 5},
    {"\v5", 5},
    {"2147483647", kMax},
    {"2147483648", kMax},
    {"-2147483648", kMin},
    {"-2147483649", kMin},
    {"99999999999999999999999999999999999999", kMax},
    {"-99999999999999999999999999999999999999", kMin},
    {"+00000000000000000000000000000000000042", 42},
};

TEST_F(SettingsFileTest, ReadsNumbersLeniently) {
    for (const NumberCase& c : kNumberCases) {
        SCOPED_TRACE("value \"" + c.value + "\"");
        // Only the value varies; the line ends are CR LF, as the store itself writes them.
        WriteBytes(path_, "[G]\r\nk = " + c.value + "\r\n");
        SettingsFile store;
        ASSERT_TRUE(store.Open(path_));
        // Asserted here so that a 0 result comes from parsing the value, not from a missing group.
        ASSERT_TRUE(store.SelectGroup("G"));
        EXPECT_EQ(store.ReadInt("k", kMissing), c.expected);
    }
}

// After a failed SelectGroup, reads give the default instead of falling back to the group selected
// before; selecting G again finds its key.
TEST_F(SettingsFileTest, PendingGroupReadsDefaults) {
    WriteBytes(path_, "[G]\nk = 5\n");
    SettingsFile store;
    ASSERT_TRUE(store.Open(path_));
    ASSERT_TRUE(store.SelectGroup("G"));
    EXPECT_FALSE(store.SelectGroup("Missing"));
    EXPECT_EQ(store.ReadInt("k", kMissing), kMissing);  // not the previous group's key
    ASSERT_TRUE(store.SelectGroup("G"));
    EXPECT_EQ(store.ReadInt("k", kMissing), 5);
}

// ---- Writing ---------------------------------------------------------------------------------

struct Write {
    // One SelectGroup followed by one WriteInt.
    std::string group;
    std::string key;
    int32_t value;
};

// before is the file at Open, writes run in order, after is the exact bytes expected once Flush
// has run.
struct WriteCase {
    const char* what;
    std::string before;
    std::vector<Write> writes;
    std::string after;
};

// Any write rewrites the whole file in one form: the mark, an empty first line, CR LF, "key =
// value" with single spaces, blank lines and leading blanks dropped, "; " after a semicolon unless
// a space follows it, trailing blanks of a value kept, "plain = " for a key with no =. A new key
// goes after the last line of its group, before the next header; a new group goes at the end; keys
// with no group go before the first header.
const WriteCase kWriteCases[] = {
    {"empty file gains the mark and the lines", "", {{"G", "k", 5}}, Written({"[G]", "k = 5"})},
    {"an equal value still rewrites", "[G]\nk=5", {{"G", "k", 5}}, Written({"[G]", "k = 5"})},
    {"hand-edited file is normalised, foreign entries kept",
     "; top\n\n[G]   trailing\n  k=1\n;c\n;  two\n;\tt\n\n[Other]\nz=9  \nplain\n",
     {{"G", "k", 2}},
     Written(
         {"; top", "[G]", "k = 2", "; c", ";  two", "; \tt", "[Other]", "z = 9  ", "plain = "})},
    {"missing key goes last in its group, before the next header",
     kMark + "[Положение окна XY]\r\nX = 3\r\n; note\r\n[Next]\r\nY = 8\r\n",
     {{"Положение окна XY", "Y", 110}},
     Written({"[Положение окна XY]", "X = 3", "; note", "Y = 110", "[Next]", "Y = 8"})},
    {"missing key in an empty group goes after its header",
     "[G]\n[H]\n",
     {{"G", "k", 1}},
     Written({"[G]", "k = 1", "[H]"})},
    {"missing group appended at the end with its keys",
     "[A]\na = 1\n; tail\n",
     {{"G", "k", 1}, {"G", "m", 2}},
     Written({"[A]", "a = 1", "; tail", "[G]", "k = 1", "m = 2"})},
    {"key name takes the caller's case", "[G]\nx = 1", {{"G", "X", 2}}, Written({"[G]", "X = 2"})},
    {"Cyrillic case mismatch adds a key",
     kMark + "[G]\nфон R = 1",
     {{"G", "Фон R", 2}},
     Written({"[G]", "фон R = 1", "Фон R = 2"})},
    {"first of two groups updated, both written",
     "[G]\nk = 1\n[G]\nk = 2\n",
     {{"G", "k", 3}},
     Written({"[G]", "k = 3", "[G]", "k = 2"})},
    {"no-group key goes before the first header",
     "a = 1\n[G]\nk = 2",
     {{"", "b", 3}},
     Written({"a = 1", "b = 3", "[G]", "k = 2"})},
    {"no-group key at the very beginning", "[G]\n", {{"", "b", 3}}, Written({"b = 3", "[G]"})},
    {"ISO 8859-1 file comes back as UTF-8",
     "[\xC4]\nk = 1\n",
     {{"Ä", "k", 2}},
     Written({"[Ä]", "k = 2"})},
    {"invalid UTF-8 and NUL bytes kept as they are",
     kMark + "[\xFF-]\r\nn\0ul = \xC0\r\n"s,
     {{"\xFF-", "k", 1}},
     Written({"[\xFF-]", "n\0ul = \xC0"s, "k = 1"})},
    {"extreme values",
     "",
     {{"G", "a", -1}, {"G", "b", kMin}, {"G", "c", kMax}},
     Written({"[G]", "a = -1", "b = -2147483648", "c = 2147483647"})},
};

TEST_F(SettingsFileTest, WritesEntriesBack) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.what);
        // Reset to each case's starting bytes, so one case's Flush cannot leak into the next.
        WriteBytes(path_, c.before);
        SettingsFile store;
        ASSERT_TRUE(store.Open(path_));
        for (const Write& w : c.writes) {
            store.SelectGroup(w.group);
            store.WriteInt(w.key, w.value);
        }
        // WriteInt only changes the entries in memory; the file must still hold its starting bytes
        // here.
        EXPECT_EQ(ReadBytes(path_), c.before) << "written before Flush";
        store.Flush();
        EXPECT_EQ(ReadBytes(path_), c.after);
    }
}

// Selecting the missing group H and then the existing G must leave no [H] in the file at Flush;
// only the write to G appears.
TEST_F(SettingsFileTest, FoundGroupDropsPendingName) {
    WriteBytes(path_, "[G]\n");
    SettingsFile store;
    ASSERT_TRUE(store.Open(path_));
    store.SelectGroup("H");
    store.SelectGroup("G");
    store.WriteInt("k", 1);
    store.Flush();
    EXPECT_EQ(ReadBytes(path_), Written({"[G]", "k = 1"}));
}

// Shapes the store would write differently: hand-edited spacing, CR-only line ends, bytes that are
// not UTF-8, NUL bytes and the mark's bytes past the start; any rewrite would therefore show as
// changed bytes.
const std::string kUntouchedFiles[] = {
    "",
    "; edited by hand\n\n  [Положение окна XY]  old\r\nx=5\n\n[Other]\nplain\n;\ttab\n",
    kMark + "\r\n[Положение окна XY]\r\nX = 1\r\nY = 2\r\n",
    "[\xC4\xD6]\rk = \xFF\r",
    "\0\0\0[G]\0\r\n\xEF\xBB\xBF"s,
};

// Reads and selections that find nothing leave Changed false, and Flush then must neither rewrite
// the bytes nor replace the file; the unchanged inode proves the second, since a replaced file
// gets a new one.
TEST_F(SettingsFileTest, RunWithoutWritesLeavesFileAlone) {
    for (const std::string& before : kUntouchedFiles) {
        SCOPED_TRACE(::testing::PrintToString(before));
        WriteBytes(path_, before);
        ino_t inode = InodeOf(path_);
        SettingsFile store;
        ASSERT_TRUE(store.Open(path_));
        store.SelectGroup("Положение окна XY");
        store.ReadInt("X", 0);
        store.SelectGroup("Missing");
        EXPECT_FALSE(store.Changed());
        store.Flush();
        EXPECT_EQ(ReadBytes(path_), before);
        EXPECT_EQ(InodeOf(path_), inode);
    }
}

// ---- Opening, creating, closing --------------------------------------------------------------

TEST_F(SettingsFileTest, ClosedStoreIgnoresCalls) {
    // Open on a missing path fails, and after that every call does nothing: WriteInt marks no
    // change, ReadInt returns the default, and Flush creates no file, so the directory stays
    // empty.
    SettingsFile store;
    EXPECT_FALSE(store.Open(path_));  // never creates
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(store.IsOpen());
    EXPECT_FALSE(store.SelectGroup("G"));
    store.WriteInt("k", 1);
    EXPECT_FALSE(store.Changed());
    EXPECT_EQ(store.ReadInt("k", kMissing), kMissing);
    store.Flush();
    EXPECT_TRUE(NamesIn(dir_.path()).empty());
}

TEST_F(SettingsFileTest, CreateEmptiesFileAtOnce) {
    WriteBytes(path_, "[G]\nk = 1\n");
    // The umask can only be read by setting it, so it is set to 0 and put back at once; with mask
    // 022 the expected mode is 0644 & ~022 = 0644, with 077 it is 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    {
        SettingsFile store;
        ASSERT_TRUE(store.Create(path_));
        EXPECT_TRUE(store.IsOpen());
        EXPECT_FALSE(store.IsReadOnly());
        EXPECT_FALSE(store.Changed());
        // Create empties an existing file at once, not at Flush.
        EXPECT_EQ(ReadBytes(path_), "");
        EXPECT_FALSE(store.SelectGroup("G"));  // starts with no entries
        store.Flush();
        EXPECT_EQ(ReadBytes(path_), "");
    }
    // Removed so that the second Create makes a new file and its mode comes from creation, not
    // from the old file.
    fs::remove(path_);
    SettingsFile store;
    ASSERT_TRUE(store.Create(path_));
    EXPECT_EQ(ReadBytes(path_), "");
    EXPECT_EQ(PermissionsOf(path_), static_cast<mode_t>(0644 & ~mask));
}

// A store destroyed with unflushed changes drops them; its destructor does not write.
TEST_F(SettingsFileTest, OnlyFlushWrites) {
    WriteBytes(path_, "[G]\nk = 1\n");
    {
        SettingsFile store;
        ASSERT_TRUE(store.Open(path_));
        store.SelectGroup("G");
        store.WriteInt("k", 2);
        EXPECT_TRUE(store.Changed());
    }
    EXPECT_EQ(ReadBytes(path_), "[G]\nk = 1\n");
}

// Open and Create on a store that is already open flush the previous file first, then start with
// no entries and Changed false.
TEST_F(SettingsFileTest, OpenAndCreateFlushThePreviousFile) {
    const fs::path other = dir_.path() / "other.ini";
    WriteBytes(path_, "");
    WriteBytes(other, "");
    SettingsFile store;
    ASSERT_TRUE(store.Open(path_));
    store.WriteInt("a", 1);
    ASSERT_TRUE(store.Open(other));
    EXPECT_EQ(ReadBytes(path_), Written({"a = 1"}));
    EXPECT_FALSE(store.Changed());
    EXPECT_EQ(store.ReadInt("a", kMissing), kMissing);  // the old entries are gone
    store.WriteInt("b", 2);
    // Writes "b = 2" to other, then empties path_, in that order.
    ASSERT_TRUE(store.Create(path_));
    EXPECT_EQ(ReadBytes(other), Written({"b = 2"}));
    EXPECT_EQ(ReadBytes(path_), "");
    // Nothing changed since Create, so the empty file stays empty, and Flush closes the store.
    store.Flush();
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(ReadBytes(path_), "");
}

TEST_F(SettingsFileTest, NonRegularFileIsNeverOpened) {
    const fs::path dir_at_path = dir_.path() / "dir.ini";
    const fs::path fifo_at_path = dir_.path() / "fifo.ini";
    fs::create_directory(dir_at_path);
    ASSERT_EQ(::mkfifo(fifo_at_path.c_str(), 0644), 0);
    for (const fs::path& path : {dir_at_path, fifo_at_path}) {
        SCOPED_TRACE(path);
        SettingsFile store;
        // A plain open for reading of a FIFO with no writer blocks, so the test would hang rather
        // than fail if the store opened it that way.
        EXPECT_FALSE(store.Open(path));  // a FIFO must not hang here
        EXPECT_FALSE(store.Create(path));
        EXPECT_FALSE(store.IsOpen());
    }
}

// Commit writes the entries at once while the store stays open and keeps its hold on the file;
// Changed is cleared afterwards. A Commit or Flush with nothing changed since leaves both the
// bytes and the inode alone.
TEST_F(SettingsFileTest, CommitWritesNowAndKeepsTheFile) {
    WriteBytes(path_, "[G]\nk = 1\n");
    SettingsFile store;
    ASSERT_TRUE(store.Open(path_));
    store.Commit();  // nothing changed: the bytes and the file stay as they are
    EXPECT_EQ(ReadBytes(path_), "[G]\nk = 1\n");

    store.SelectGroup("G");
    store.WriteInt("k", 2);
    store.Commit();
    EXPECT_EQ(ReadBytes(path_), Written({"[G]", "k = 2"}));
    EXPECT_FALSE(store.Changed());
    EXPECT_TRUE(store.IsOpen());
    EXPECT_EQ(store.ReadInt("k", kMissing), 2);

    // Still held: a second copy only reads, and cannot empty it.
    SettingsFile second;
    ASSERT_TRUE(second.Open(path_));
    EXPECT_TRUE(second.IsReadOnly());
    // A temporary store; Create must fail while another store holds the file, and the file keeps
    // its content.
    EXPECT_FALSE(SettingsFile().Create(path_));

    // Nothing changed since: the close leaves the committed file as it is.
    const ino_t committed = InodeOf(path_);
    store.Flush();
    EXPECT_EQ(InodeOf(path_), committed);

    // Flush closed the store, so it is opened again to test a change made after a Commit.
    ASSERT_TRUE(store.Open(path_));
    store.SelectGroup("G");
    store.WriteInt("k", 3);
    store.Commit();
    store.WriteInt("k", 4);
    store.Flush();  // a change after the commit is written at the close
    EXPECT_EQ(ReadBytes(path_), Written({"[G]", "k = 4"}));
    // After two replacing writes, only the settings file remains; no temporary file is left beside
    // it.
    EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"Ardo_Setup.ini"});
}

TEST_F(SettingsFileTest, BlankFileIsToldApart) {
    struct Case {
        const char* what;
        std::string bytes;
        bool blank;
    };
    // IsBlank is true when the file holds nothing but an optional mark and line ends; a single
    // space, a comment or a key makes it false.
    const Case cases[] = {
        {"empty", "", true},
        {"mark only", kMark, true},
        {"mark and line ends", kMark + "\r\n\r\n\n", true},
        {"line ends only", "\n\r", true},
        {"a space", " \r\n", false},
        {"a comment", kMark + "\r\n; x\r\n", false},
        {"a key", "k", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path_, c.bytes);
        SettingsFile store;
        ASSERT_TRUE(store.Open(path_));
        EXPECT_EQ(store.IsBlank(), c.blank);
    }
}

TEST_F(SettingsFileTest, TakingTheFileRemovesLeftoverTemporaryFiles) {
    // The cases mark the line: a leading dot, the settings file name, a dot and six ASCII letters
    // or digits are removed; five or seven characters, a '-', another base name or no leading dot
    // are kept.
    const std::vector<std::string> leftovers = {".Ardo_Setup.ini.a1B2c3", ".Ardo_Setup.ini.XXXXXX"};
    const std::vector<std::string> kept = {".Ardo_Setup.ini.a1B2c",  // not a temporary name
                                           ".Ardo_Setup.ini.a1B2c3d", ".Ardo_Setup.ini.a1B2-3",
                                           ".other.ini.a1B2c3", "Ardo_Setup.ini.a1B2c3"};
    // Writes every leftover and kept name afresh, so the second copy finds the full set again.
    auto plant = [&] {
        for (const auto& name : leftovers) WriteBytes(dir_.path() / name, "[G]\r\n");
        for (const auto& name : kept) WriteBytes(dir_.path() / name, "keep");
    };
    // Compared with sortedKept, so NamesIn is expected to list names in sorted order.
    auto others = [&] {
        std::vector<std::string> names = NamesIn(dir_.path());
        std::erase(names, "Ardo_Setup.ini");
        return names;
    };
    std::vector<std::string> sortedKept = kept;
    std::sort(sortedKept.begin(), sortedKept.end());

    WriteBytes(path_, "[G]\nk = 1\n");
    plant();
    {
        SettingsFile first;
        ASSERT_TRUE(first.Open(path_));
        EXPECT_EQ(others(), sortedKept);

        // A second copy that only reads leaves what it finds.
        plant();
        SettingsFile second;
        ASSERT_TRUE(second.Open(path_));
        ASSERT_TRUE(second.IsReadOnly());
        // The read-only copy removes nothing: 2 leftovers and 5 kept names give 7.
        EXPECT_EQ(others().size(), leftovers.size() + kept.size());
    }
    // Both stores are destroyed by now; removing the file shows that Create sweeps leftovers too,
    // not only Open.
    fs::remove(path_);
    SettingsFile store;
    ASSERT_TRUE(store.Create(path_));
    EXPECT_EQ(others(), sortedKept);
}

// ---- Sharing with a second copy of the program ------------------------------------------------

TEST_F(SettingsFileTest, SecondStoreIsReadOnlyWhileFirstHoldsFile) {
    // The first store to open takes the file; a second opens it read-only, reads the same values
    // and drops its writes at Flush; a Create elsewhere fails without emptying the file.
    WriteBytes(path_, "[G]\nk = 1\n");
    SettingsFile first;
    ASSERT_TRUE(first.Open(path_));
    EXPECT_FALSE(first.IsReadOnly());

    SettingsFile second;
    ASSERT_TRUE(second.Open(path_));
    EXPECT_TRUE(second.IsReadOnly());
    second.SelectGroup("G");
    EXPECT_EQ(second.ReadInt("k", kMissing), 1);
    second.WriteInt("k", 99);
    second.Flush();
    EXPECT_EQ(ReadBytes(path_), "[G]\nk = 1\n");

    SettingsFile third;
    EXPECT_FALSE(third.Create(path_));  // must not empty a file another copy holds
    EXPECT_FALSE(third.IsOpen());
    EXPECT_EQ(ReadBytes(path_), "[G]\nk = 1\n");

    // The first store still holds the file, so this reopen is read-only too, and the write of 3
    // below is dropped at Flush.
    ASSERT_TRUE(second.Open(path_));  // still held
    first.SelectGroup("G");
    first.WriteInt("k", 2);
    first.Flush();
    second.WriteInt("k", 3);
    second.Flush();
    EXPECT_EQ(ReadBytes(path_), Written({"[G]", "k = 2"}));

    // The first store's Flush let go of the file, so a new Open is writable again.
    ASSERT_TRUE(third.Open(path_));  // released once the first has flushed
    EXPECT_FALSE(third.IsReadOnly());
}

// ---- Permissions and failed writes -----------------------------------------------------------

TEST_F(SettingsFileTest, ReadOnlyFileIsReadButNeverWritten) {
    WriteBytes(path_, "[G]\nk = 1\n");
    ::chmod(path_.c_str(), 0444);
    // A user that bypasses file permissions would get a writable store, so the test is skipped.
    if (::access(path_.c_str(), W_OK) == 0) GTEST_SKIP() << "this user writes read-only files";
    SettingsFile store;
    ASSERT_TRUE(store.Open(path_));
    EXPECT_TRUE(store.IsReadOnly());
    store.SelectGroup("G");
    EXPECT_EQ(store.ReadInt("k", kMissing), 1);
    store.WriteInt("k", 2);
    store.Flush();
    EXPECT_EQ(ReadBytes(path_), "[G]\nk = 1\n");
}

TEST_F(SettingsFileTest, CreateFailsWhereNothingCanBeWritten) {
    // The parent directory does not exist, so nothing can be created there; the locked directory
    // joins only when the lock took effect.
    std::vector<fs::path> paths = {dir_.path() / "missing" / "Ardo_Setup.ini"};
    if (LockDirectory()) paths.push_back(path_);
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path);
        SettingsFile store;
        EXPECT_FALSE(store.Create(path));
        EXPECT_FALSE(store.IsOpen());
        // After a failed Create the store is closed, so this write marks no change and Flush
        // creates nothing.
        store.WriteInt("k", 1);
        EXPECT_FALSE(store.Changed());
        store.Flush();
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST_F(SettingsFileTest, FailedFlushKeepsOldFileWhole_ReadOnlyDirectory) {
    WriteBytes(path_, "[G]\nk = 1\n");
    SettingsFile store;
    ASSERT_TRUE(store.Open(path_));
    // Locked after Open, so the store took the file as writable; the file itself stays writable,
    // and the unchanged bytes show that the store does not rewrite it in place.
    if (!LockDirectory()) GTEST_SKIP() << "this user writes read-only directories";
    store.SelectGroup("G");
    store.WriteInt("k", 2);
    store.Flush();
    // A failed Flush still closes the store, and leaves no temporary file behind.
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(ReadBytes(path_), "[G]\nk = 1\n");
    EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"Ardo_Setup.ini"});
}

TEST_F(SettingsFileTest, FailedFlushKeepsOldFileWhole_FullDisk) {
    const std::string before = "[G]\nk = 1\n";
    WriteBytes(path_, before);
    SettingsFile store;
    ASSERT_TRUE(store.Open(path_));
    store.SelectGroup("G");
    store.WriteInt("k", 2);
    // The old file is 10 bytes, under the 16-byte limit; the mark and this long key make the new
    // content surely longer, so the write stops part-way.
    store.WriteInt("a longer key than the file limit allows", 12345);

    // A file size limit makes the write fail part-way, as a full disk would.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tiny = saved;
    // Only the soft limit is lowered, so an unprivileged process can raise it back afterwards.
    tiny.rlim_cur = 16;
    // The default action of SIGXFSZ ends the process; ignored, the write over the limit returns an
    // error instead.
    sighandler_t saved_handler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    store.Flush();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, saved_handler);

    // Limits are restored before these checks so that reading the file is not affected.
    EXPECT_EQ(ReadBytes(path_), before);
    EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"Ardo_Setup.ini"});
}

TEST_F(SettingsFileTest, FlushReplacesFileKeepingPermissions) {
    // Each mode must come back exactly, not as the umask would set it; 0604 checks read access for
    // others without group access.
    for (mode_t mode : {0600, 0640, 0604, 0664}) {
        SCOPED_TRACE(mode);
        WriteBytes(path_, "[G]\nk = 1\n");
        ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
        ino_t inode = InodeOf(path_);
        SettingsFile store;
        ASSERT_TRUE(store.Open(path_));
        store.SelectGroup("G");
        store.WriteInt("k", 2);
        store.Flush();
        EXPECT_EQ(ReadBytes(path_), Written({"[G]", "k = 2"}));
        EXPECT_EQ(PermissionsOf(path_), mode);
        EXPECT_NE(InodeOf(path_), inode);  // replaced whole, never rewritten in place
        EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"Ardo_Setup.ini"});
    }
}

TEST_F(SettingsFileTest, FlushWritesThroughSymbolicLink) {
    const fs::path target = dir_.path() / "real.ini";
    WriteBytes(target, "[G]\nk = 1\n");
    // The relative target resolves against the link's directory, so the link points at target.
    fs::create_symlink("real.ini", path_);
    SettingsFile store;
    ASSERT_TRUE(store.Open(path_));
    store.SelectGroup("G");
    store.WriteInt("k", 2);
    store.Flush();
    // The link stays a link and target gets the new bytes, so the store replaces the file the link
    // points to.
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(ReadBytes(target), Written({"[G]", "k = 2"}));
}

// ---- Bad input -------------------------------------------------------------------------------

TEST_F(SettingsFileTest, HugeFileIsReadFromItsHeadButLeftAlone) {
    std::string huge = "[G]\nk = 7\n";
    while (huge.size() <= (std::size_t{9} << 20)) huge += "[Other]\nk = 1\n";
    WriteBytes(path_, huge);
    SettingsFile store;
    ASSERT_TRUE(store.Open(path_));  // not taken for a missing file, so never recreated
    EXPECT_TRUE(store.IsReadOnly());
    store.SelectGroup("G");
    EXPECT_EQ(store.ReadInt("k", kMissing), 7);
    store.WriteInt("k", 2);
    store.Flush();
    EXPECT_EQ(ReadBytes(path_), huge);
}

TEST_F(SettingsFileTest, VeryLongLineSurvivesRewrite) {
    // Reads clamp the 500000 digits to kMax, yet the rewrite keeps them as text, normalising only
    // the spacing around =.
    const std::string digits(500000, '7');
    WriteBytes(path_, "[G]\nlong=" + digits + "\nk = 1\n");
    SettingsFile store;
    ASSERT_TRUE(store.Open(path_));
    store.SelectGroup("G");
    EXPECT_EQ(store.ReadInt("long", 0), kMax);
    EXPECT_EQ(store.ReadInt("k", 0), 1);
    store.WriteInt("k", 2);
    store.Flush();
    EXPECT_EQ(ReadBytes(path_), Written({"[G]", "long = " + digits, "k = 2"}));
}

TEST_F(SettingsFileTest, BinaryGarbageRoundTrips) {
    std::string garbage;
    // A fixed seed gives the same bytes on every run; the top byte of each state is used.
    uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        garbage += static_cast<char>(state >> 24);
    }
    // Both without and with the mark in front.
    for (const std::string& content : {garbage, kMark + garbage}) {
        WriteBytes(path_, content);
        SettingsFile store;
        ASSERT_TRUE(store.Open(path_));
        store.SelectGroup("G");
        store.ReadInt("k", 0);
        store.WriteInt("k", 42);
        store.Flush();
        const std::string first_rewrite = ReadBytes(path_);

        // Whatever came in, what the store writes reads back to the same entries.
        ASSERT_TRUE(store.Open(path_));
        store.SelectGroup("G");
        EXPECT_EQ(store.ReadInt("k", 0), 42);
        // An equal value still rewrites, so these bytes are the store's own output read back and
        // written again, and must not change.
        store.WriteInt("k", 42);
        store.Flush();
        EXPECT_EQ(ReadBytes(path_), first_rewrite);
    }
}

}  // namespace
}  // namespace hp::settings
