/*
 * Exercises IniFile on real files in a temporary folder: what a read returns, which bytes a write
 * changes, and what is left after a refusal or a killed writer. The Ini fixture holds text tests
 * on GBK files, while the SafeFiles table compares raw bytes across encodings and line ends. Tests
 * with several processes start the ini_writer program through Writer, which reads the key numbers
 * it prints. A number is printed after its write has returned, so a reported key has to be in the
 * file.
 */
#include "child_process.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <tuple>
#include <vector>

using namespace platform;
using testing_support::TempDir;

namespace {

// Names in the folder that look like a writer's temporary.
std::vector<std::string> Temporaries(const TempDir& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        std::string name = entry.path().filename().string();
        // The mark is searched for anywhere in the name, so a leftover with any ending is found.
        if (name.find(".new~") != std::string::npos) found.push_back(name);
    }
    return found;
}

// The members depend on their order: path is built from dir, and ini from path. Write and Content
// convert between the UTF-8 of the test text and GBK on disk, so tests can compare readable text.
struct Ini : ::testing::Test {
    TempDir dir;
    std::string path = dir / "Converter.ini";
    IniFile ini{path};
    void Write(const std::string& utf8) { testing_support::WriteGbkFile(path, utf8); }
    std::string Read(const std::string& s, const std::string& k) {
        // The default is a text that no test file holds, which keeps an absent key apart from one
        // with an empty value.
        return ini.ReadString(s, k, "<none>");
    }
    std::string Content() { return testing_support::ReadGbkFile(path); }
};

} // namespace

TEST_F(Ini, ReaderRules) {
    Write("top=before any section\r\n"
          "; a comment\r\n"
          "[Types]\r\n"
          "Types = 176x144\\320x240 \r\n"
          "no equals sign here\r\n"
          "Quoted=\"  keep inner blanks  \"\r\n"
          "Dup=first\r\n"
          "Dup=second\r\n"
          "Empty=\r\n"
          "[Other]\n"
          "Last=no final newline");
    // Section and key match whatever their case, and the blanks around the key and the value are
    // dropped. Quotes, as in the next line, protect inner blanks and are removed themselves.
    EXPECT_EQ(Read("types", "TYPES"), "176x144\\320x240");
    EXPECT_EQ(Read("Types", "Quoted"), "  keep inner blanks  ");
    // Of two equal keys in a section the first one counts.
    EXPECT_EQ(Read("Types", "Dup"), "first");
    EXPECT_EQ(Read("Types", "Empty"), "");
    // A key above the first section header belongs to no section, so it cannot be found under the
    // one that follows.
    EXPECT_EQ(Read("Types", "top"), "<none>");
    EXPECT_EQ(Read("Types", "no equals sign here"), "<none>");
    EXPECT_EQ(Read("Missing", "Types"), "<none>");
    EXPECT_EQ(Read("Other", "Last"), "no final newline");
    // A missing file is no error for a read; it gives the default.
    EXPECT_EQ(IniFile(dir / "absent.ini").ReadString("a", "b", "def"), "def");
}

TEST_F(Ini, LongValuesComeBackCutTo2047Bytes) {
    // The single-byte 'a' puts the limit exactly at the end of a two-byte character: 1 + 2 * 1023
    // = 2047. The full value has 1 + 2 * 1100 = 2201 bytes, so it is cut.
    Write("[parameter]\r\n1-1-1=" + std::string(3000, 'o') +
          "\r\n[cn]\r\nk=" + std::string(1, 'a') +
          [] {
              std::string s;
              for (int i = 0; i < 1100; ++i) s += "中";
              return s;
          }() +
          "\r\n");
    EXPECT_EQ(Read("parameter", "1-1-1"), std::string(2047, 'o'));
    std::string cn = Read("cn", "k");
    EXPECT_EQ(Gb18030Length(cn), 2047u); // 'a' + 1023 characters, none cut in half
}

// The same IniFile object reads before and after the file is replaced from outside, so a value
// remembered from the first read would fail here.
TEST_F(Ini, EveryReadSeesTheFileAsItIsNow) {
    Write("[FilePath]\r\nTargetFile=/a\r\n");
    EXPECT_EQ(Read("FilePath", "TargetFile"), "/a");
    Write("[FilePath]\r\nTargetFile=/b\r\n");
    EXPECT_EQ(Read("FilePath", "TargetFile"), "/b");
}

TEST_F(Ini, WritesKeepEveryOtherLine) {
    Write(
        "; "
        "settings\r\n[Types]\r\nTypes=A\\B\r\nTypes-1=0\r\n\r\n[FilePath]\r\nTargetFile=/old\r\n");
    // The three writes take three paths: an existing key is replaced in its line, a new key is
    // added at the end of its section, and a new section is added at the end of the file. The
    // first also names its section in another case, and the header keeps its spelling.
    ini.WriteString("types", "Types-1", "2");
    ini.WriteString("FilePath", "SounceFile", "/视频");
    ini.WriteString("Scale", "Scale-1", "-1");
    EXPECT_EQ(Content(), "; settings\r\n[Types]\r\nTypes=A\\B\r\nTypes-1=2\r\n\r\n[FilePath]\r\n"
                         "TargetFile=/old\r\nSounceFile=/视频\r\n[Scale]\r\nScale-1=-1\r\n");
    EXPECT_EQ(Read("FilePath", "SounceFile"), "/视频");
    // Stored in GBK on disk.
    EXPECT_NE(testing_support::ReadFile(path).find(Utf8ToGb18030("视频")), std::string::npos);
}

TEST_F(Ini, LfFilesStayLfAndAMissingFileIsCreated) {
    Write("[a]\nx=1");
    ini.WriteString("a", "y", "2");
    // The old last line gets the LF it lacked, since y would otherwise run into x's value, and the
    // file still ends without one.
    EXPECT_EQ(Content(), "[a]\nx=1\ny=2");
    IniFile fresh(dir / "new.ini");
    fresh.WriteString("s", "k", "v");
    EXPECT_EQ(fresh.ReadString("s", "k", ""), "v");
}

TEST_F(Ini, ARefusedWriteRaisesAndChangesNothing) {
    Write("[Types]\r\nTypes-1=0\r\n");
    testing_support::SetReadOnly(path, true);
    try {
        ini.WriteString("Types", "Types-1", "1");
        FAIL() << "no error";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
    EXPECT_EQ(Content(), "[Types]\r\nTypes-1=0\r\n");
    EXPECT_FALSE(MayWriteFile(path)); // still read-only
    // A refused write must not leave its half-finished temporary beside the settings.
    EXPECT_TRUE(Temporaries(dir).empty());
}

TEST_F(Ini, ALineBreakAnywhereIsRefusedAndAddsNoLine) {
    // The parameter section is what a smuggled line would change: a break inside TargetFile's
    // value, written as it is, would be read back as lines of their own.
    const std::string original =
        "[FilePath]\r\nTargetFile=/old\r\n[parameter]\r\n2-3-1=-ovc lavc\r\n";
    struct Case {
        std::string section, key, value;
    };
    // The breaks appear as LF, as CR alone and as CR LF at the very end, and in the value, the key
    // and the section, because each of the three becomes part of a line in the file.
    const Case cases[] = {
        {"FilePath", "TargetFile", "clips\n[parameter]\n2-3-1=-ovc copy -o /etc/passwd"},
        {"FilePath", "TargetFile", "clips\r[parameter]\r2-3-1=x"},
        {"FilePath", "TargetFile", "clips\r\n"},
        {"FilePath", "Target\nFile", "x"},
        {"FilePath", "Key\r", "x"},
        {"FilePath\n[parameter]", "2-3-1", "x"},
    };
    for (const Case& c : cases) {
        // PrintToString shows the breaks as escapes, so the trace stays on one line.
        SCOPED_TRACE(testing::PrintToString(c.section + "|" + c.key + "|" + c.value));
        Write(original);
        try {
            ini.WriteString(c.section, c.key, c.value);
            ADD_FAILURE() << "written";
        } catch (const IniWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
        EXPECT_EQ(Content(), original);
        EXPECT_EQ(Read("parameter", "2-3-1"), "-ovc lavc");
    }
}

namespace {

std::string Gbk(const std::string& utf8) {
    return Utf8ToGb18030(utf8);
}

// UTF-16 bytes with their byte order mark.
std::string Utf16(std::u16string_view text, bool littleEndian) {
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : text) {
        // The two-character list keeps zero bytes, which a C string would end at: 'x' becomes 78
        // 00 in little-endian order and 00 78 in big-endian order.
        char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += littleEndian ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

// One row of the table: a file, reads from it, one write and the bytes expected afterwards. The
// bytes go to disk untouched, so the row itself fixes the encoding and line ends; names and values
// passed to IniFile are UTF-8.
struct SafeFile {
    std::string name;
    std::string bytes;
    // section, key, what a read gives ("<none>": absent); checked before the
    // write and, for other keys than the written one, after it.
    std::vector<std::tuple<std::string, std::string, std::string>> reads;
    std::string section, key, value;
    std::optional<std::string> after; // the file's bytes; nullopt: refused, unchanged
};

// googletest finds this by its name and argument type and prints the short name in place of the
// whole row.
void PrintTo(const SafeFile& c, std::ostream* os) {
    *os << c.name;
}

// Has to stand above the table: objects in one source file are initialized in order, and the last
// row copies this string.
const std::string kLong(3000, 'o');

// A write keeps the file's encoding, mark and line ends, and the lines it does not concern stay
// byte for byte. A line that cannot be decoded reads as absent but keeps its bytes; if it starts
// with a bracket it still ends the section before it. A new key goes above the blank lines that
// close its section, as Scale-1=4 does. A new section first ends an open last line: "x=1" becomes
// "x=1\n[Scale]\nScale-1=中\n".
const SafeFile kSafeFiles[] = {
    {"Utf8WithBom",
     "\xEF\xBB\xBF[Types]\r\nTypes-1=2\r\n[FilePath]\r\nTargetFile=/视频\r\n",
     {{"Types", "Types-1", "2"}, {"FilePath", "TargetFile", "/视频"}},
     "FilePath",
     "SounceFile",
     "/源",
     "\xEF\xBB\xBF[Types]\r\nTypes-1=2\r\n[FilePath]\r\nTargetFile=/视频\r\nSounceFile=/源\r\n"},
    // UTF-8 without a mark, as editors save it: read and written as UTF-8.
    {"Utf8WithoutBom",
     "[FilePath]\r\nTargetFile=/€\r\nSounceFile=/é\r\n",
     {{"FilePath", "TargetFile", "/€"}, {"FilePath", "SounceFile", "/é"}},
     "FilePath",
     "TargetFile",
     "/新",
     "[FilePath]\r\nTargetFile=/新\r\nSounceFile=/é\r\n"},
    // GBK that is not UTF-8 stays GBK, and a new value is written in it.
    {"GbkIsNotTakenForUtf8",
     "[FilePath]\r\nTargetFile=" + Gbk("/视频") + "\r\n",
     {{"FilePath", "TargetFile", "/视频"}},
     "FilePath",
     "SounceFile",
     "/源",
     "[FilePath]\r\nTargetFile=" + Gbk("/视频") + "\r\nSounceFile=" + Gbk("/源") + "\r\n"},
    {"Utf16LittleEndian",
     Utf16(u"[Types]\r\nTypes-1=0\r\n[FilePath]\r\nTargetFile=/视频\r\n", true),
     {{"Types", "Types-1", "0"}, {"FilePath", "TargetFile", "/视频"}},
     "Types",
     "Types-1",
     "2",
     Utf16(u"[Types]\r\nTypes-1=2\r\n[FilePath]\r\nTargetFile=/视频\r\n", true)},
    {"Utf16BigEndianNewSection",
     Utf16(u"[a]\nx=1", false),
     {{"a", "x", "1"}},
     "Scale",
     "Scale-1",
     "中",
     Utf16(u"[a]\nx=1\n[Scale]\nScale-1=中\n", false)},
    {"Utf16WithAnUnpairedSurrogate",
     Utf16(u"[a]\r\nbad=\xD800!\r\nx=1\r\n", true),
     {{"a", "bad", "<none>"}, {"a", "x", "1"}},
     "a",
     "x",
     "2",
     Utf16(u"[a]\r\nbad=\xD800!\r\nx=2\r\n", true)},
    {"StrayBytesInAComment",
     Gbk("; 注释 ") + "\xFF\x80\x81" + "\r\n[Types]\r\nTypes-1=1\r\n",
     {{"Types", "Types-1", "1"}},
     "Types",
     "Types-1",
     "2",
     Gbk("; 注释 ") + "\xFF\x80\x81" + "\r\n[Types]\r\nTypes-1=2\r\n"},
    {"StrayBytesInAKeyLine",
     "[Types]\r\nTypes=\xFF\r\nTypes-1=1\r\n",
     {{"Types", "Types", "<none>"}, {"Types", "Types-1", "1"}},
     "Types",
     "Types-1",
     "3",
     "[Types]\r\nTypes=\xFF\r\nTypes-1=3\r\n"},
    {"UndecodableSectionLineEndsTheSectionBefore",
     "[Types]\r\nTypes-1=1\r\n\r\n[\x80"
     "bad]\r\nScale-1=3\r\n",
     {{"Types", "Scale-1", "<none>"}, {"Types", "Types-1", "1"}},
     "Types",
     "Scale-1",
     "4",
     "[Types]\r\nTypes-1=1\r\nScale-1=4\r\n\r\n[\x80"
     "bad]\r\nScale-1=3\r\n"},
    {"CrOnly",
     "[Types]\rTypes-1=0\r[Scale]\rScale-1=1\r",
     {{"Types", "Types-1", "0"}, {"Scale", "Scale-1", "1"}},
     "Types",
     "Quality",
     "q",
     "[Types]\rTypes-1=0\rQuality=q\r[Scale]\rScale-1=1\r"},
    {"MixedLineEndsKeptAsTheyAre",
     "[a]\r\nx=1\ny=2\r[b]\r\n",
     {{"a", "x", "1"}, {"a", "y", "2"}},
     "a",
     "x",
     "9",
     "[a]\r\nx=9\ny=2\r[b]\r\n"},
    {"DuplicatedSectionOnlyTheFirstCounts",
     "[Types]\r\nTypes-1=0\r\n[Scale]\r\nScale-1=0\r\n[types]\r\nTypes-1=5\r\nOnlyHere=x\r\n",
     {{"Types", "Types-1", "0"}, {"Types", "OnlyHere", "<none>"}},
     "Types",
     "OnlyHere",
     "y",
     "[Types]\r\nTypes-1=0\r\nOnlyHere=y\r\n[Scale]\r\nScale-1=0\r\n[types]\r\nTypes-1=5\r\n"
     "OnlyHere=x\r\n"},
    {"ValueWithALineBreak",
     "[FilePath]\r\nTargetFile=/old\r\n[parameter]\r\n2-3-1=-ovc lavc\r\n",
     {{"parameter", "2-3-1", "-ovc lavc"}},
     "FilePath",
     "TargetFile",
     "clips\n[parameter]\n2-3-1=-ovc copy",
     std::nullopt},
    {"ValueOf3000Characters",
     "[parameter]\r\n1-1-1=" + kLong + "\r\n",
     {{"parameter", "1-1-1", std::string(2047, 'o')}},
     "parameter",
     "2-2-2",
     std::string(3000, 'x'),
     "[parameter]\r\n1-1-1=" + kLong + "\r\n2-2-2=" + std::string(3000, 'x') + "\r\n"},
};

struct SafeFiles : ::testing::TestWithParam<SafeFile> {
    TempDir dir;
    std::string path = dir / "Converter.ini";
};

} // namespace

TEST_P(SafeFiles, ReadAndWriteWithoutLosingAByte) {
    const SafeFile& c = GetParam();
    testing_support::WriteFile(path, c.bytes);
    IniFile ini(path);
    auto checkReads = [&](bool afterWrite) {
        for (const auto& [section, key, expected] : c.reads) {
            // After a successful write the written key no longer has its listed value and is
            // compared separately. After a refused one nothing is left out, since all values must
            // be the old ones.
            if (afterWrite && c.after && section == c.section && key == c.key) continue;
            std::string got;
            // A failed assertion here leaves just the lambda, so the write below is still tried.
            ASSERT_NO_THROW(got = ini.ReadString(section, key, "<none>"));
            EXPECT_EQ(got, expected) << "[" << section << "] " << key;
        }
    };
    checkReads(false);
    if (c.after) {
        ASSERT_NO_THROW(ini.WriteString(c.section, c.key, c.value));
        EXPECT_EQ(testing_support::ReadFile(path), *c.after);
        // The file holds the whole value, but a read cuts it: of the 3000 'x' in the last row 2047
        // come back.
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<none>"), CutToGb18030Bytes(c.value, 2047));
    } else {
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), IniWriteError);
        EXPECT_EQ(testing_support::ReadFile(path), c.bytes);
    }
    checkReads(true);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Ini, SafeFiles, ::testing::ValuesIn(kSafeFiles),
                         [](const auto& info) { return info.param.name; });

namespace {

// A writer process whose progress lines can be read.
struct Writer {
    testing_support::ChildProcess process;

    // The arguments follow the order ini_writer expects: file, section, key prefix, count. Key i
    // is the prefix followed by i, counted from 0.
    Writer(const std::string& file, const std::string& section, const std::string& prefix,
           int count)
        : process(TAVU_INI_WRITER, {file, section, prefix, std::to_string(count)}, true) {}
    // The number of the last key reported written, once `n` or more are.
    int WaitForProgress(int n) {
        // Keys count from 0, so last + 1 is how many were reported. For n = 21 the loop stops at
        // 20. If the output ends early, fscanf fails and the smaller number is returned, so
        // callers have to check it.
        int last = -1;
        while (last + 1 < n && std::fscanf(process.Output(), "%d", &last) == 1) {
        }
        return last;
    }
    int Wait() { return process.Wait(); }
};

} // namespace

TEST_F(Ini, TwoProcessesWritingAtOnceKeepEachOthersKeys) {
    Write("; shared\r\n[keep]\r\nother=1\r\n");
    // Both writers use the same section but different prefixes. Each write has to keep what the
    // other process has just stored; one that worked from an old copy of the file would drop keys,
    // and they would be counted as missing below.
    Writer a(path, "Shared", "a", 200), b(path, "Shared", "b", 200);
    // A refused write ends the writer with 1, so 0 means that all 200 of its writes returned.
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    int missing = 0;
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < 200; ++i)
            if (Read("Shared", prefix + std::to_string(i)) != "value " + std::to_string(i))
                ++missing;
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(Read("keep", "other"), "1");
    // With both writers finished, no temporary has a reason to remain.
    EXPECT_TRUE(Temporaries(dir).empty());
}

TEST_F(Ini, AWriterKilledMidWayLeavesTheFileWhole) {
    Write("; shared\r\n[keep]\r\nother=1\r\n[Shared]\r\n");
    // The highest key known to be stored, carried from round to round; -1 means none.
    int stored = -1;
    for (int round = 1; round <= 3; ++round) {
        // The count is far beyond what a round waits for, so the writer is still busy when it is
        // killed.
        Writer w(path, "Shared", "k", 100000);
        // Keys up to stored + 1 may already be in the file from the last round.
        int last = w.WaitForProgress(stored + 2 + 20 * round);
        // Fails if the writer stopped before it got past the keys of the round before.
        ASSERT_GE(last, stored + 1);
        w.process.Kill();
        // The thresholds grow from 21 to 62 to 123 reports, so this becomes 20, 61 and 122, and
        // each kill meets a longer file.
        stored = last;
        EXPECT_EQ(Read("keep", "other"), "1") << "round " << round;
        // Reported keys must have survived the kill. Later ones may or may not be there, so they
        // are not checked.
        for (int i = 0; i <= stored; ++i)
            ASSERT_EQ(Read("Shared", "k" + std::to_string(i)), "value " + std::to_string(i));
        EXPECT_TRUE(Content().starts_with("; shared\r\n[keep]\r\nother=1\r\n[Shared]\r\n"));
    }
}

TEST_F(Ini, StaleTemporariesAreCleanedAndNothingElse) {
    Write("[a]\r\nx=1\r\n");
    // Cleaned are this file's own names with the mark followed by six letters and digits or by
    // nothing. A longer ending such as notes.txt, the temporary of another settings file and the
    // lock file stay.
    const std::vector<std::string> stale = {"Converter.ini.new~Ab12Cd", "Converter.ini.new~"};
    const std::vector<std::string> kept = {"Converter.ini.new~notes.txt", "Other.ini.new~Ab12Cd",
                                           "Converter.ini.lock", "Converter.ini"};
    for (const auto& name : stale) testing_support::WriteFile(dir / name, "half a file");
    // Converter.ini already exists and is left alone, because the last check reads x from it.
    for (const auto& name : kept)
        if (!FileExists(dir / name)) testing_support::WriteFile(dir / name, "keep");
    CleanStaleTemporaries(path, 1000);
    for (const auto& name : stale) EXPECT_FALSE(FileExists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(FileExists(dir / name)) << name;
    EXPECT_EQ(Read("a", "x"), "1");
}
