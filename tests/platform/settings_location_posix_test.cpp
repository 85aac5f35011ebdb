/*
 * Checks which settings file UserSettingsPath chooses: the shipped one if it may be written,
 * otherwise a copy in the user's configuration folder, or none if nothing was shipped. The
 * Location cases vary file modes and environment variables within one process, then write through
 * IniFile to show that the chosen copy takes changes while the shipped file keeps its bytes. The
 * last test makes the same call in a child process that has given up root, and the child sends the
 * chosen path back through a pipe.
 */
#include "platform/settings_location.h"

#include "platform/files.h"
#include "platform/ini_file.h"
#include "test_support.h"

#include <cstdlib>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

const std::string kShipped = "[Types]\r\nTypes-1=0\r\n";

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a string, because the setenv that follows may overwrite or
        // free what getenv points to. A variable that was not set leaves old_ empty, and the
        // destructor then removes it again.
        if (const char* old = std::getenv(name)) old_ = old;
        Set(value);
    }
    ~ScopedEnv() { Set(old_); }

private:
    void Set(const std::optional<std::string>& v) {
        // No value removes the variable, which is different from setting it to an empty text.
        v ? ::setenv(name_, v->c_str(), 1) : ::unsetenv(name_);
    }
    // Just the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// ConfigHome is the folder named by XDG_CONFIG_HOME, HomeConfig the .config folder below HOME,
// used when that variable is unset or holds a relative path.
enum class Where { ProgramFolder, ConfigHome, HomeConfig, Nowhere };

struct LocationCase {
    const char* name;
    bool shippedFile;
    unsigned fileMode, folderMode;
    enum { Absolute, Unset, Relative } configHome;
    bool userCopyBefore;
    Where expected;
};

// A file that may be written is not enough: in a folder closed to writing, as in ReadOnlyFolder,
// the user's copy is chosen as well. NoShippedFile expects nothing even though an earlier copy
// exists, so a copy does not stand in for a missing shipped file.
const LocationCase kCases[] = {
    {"WritableProgramFolder", true, 0644, 0755, LocationCase::Absolute, false,
     Where::ProgramFolder},
    {"ReadOnlyFile", true, 0444, 0755, LocationCase::Absolute, false, Where::ConfigHome},
    {"ReadOnlyFolder", true, 0644, 0555, LocationCase::Absolute, false, Where::ConfigHome},
    {"ConfigHomeUnset", true, 0444, 0755, LocationCase::Unset, false, Where::HomeConfig},
    {"ConfigHomeRelative", true, 0444, 0755, LocationCase::Relative, false, Where::HomeConfig},
    {"EarlierCopyIsKept", true, 0444, 0755, LocationCase::Absolute, true, Where::ConfigHome},
    {"NoShippedFile", false, 0644, 0755, LocationCase::Absolute, true, Where::Nowhere},
};

void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.name;
}

struct Location : ::testing::TestWithParam<LocationCase> {
    TempDir program, home, config;
    ~Location() override {
        ::chmod(program.Path().c_str(), 0755); // so that it can be removed
    }
};

} // namespace

TEST_P(Location, SettingsAreWhereTheUserMayWriteThem) {
    const LocationCase& c = GetParam();
    std::string shipped = program / "Converter.ini";
    std::string configHome = config / "cfg";
    std::string userCopy = configHome + "/tavu-converter/Converter.ini";
    std::string homeCopy = home / ".config/tavu-converter/Converter.ini";
    if (c.shippedFile) {
        WriteFile(shipped, kShipped);
        ::chmod(shipped.c_str(), c.fileMode);
    }
    ::chmod(program.Path().c_str(), c.folderMode);
    // Both variables point into temporary folders, so the test does not touch the real user's
    // configuration. They get their old values back when the test ends.
    ScopedEnv homeEnv("HOME", home.Path());
    ScopedEnv configEnv("XDG_CONFIG_HOME", c.configHome == LocationCase::Absolute ? configHome
                                           : c.configHome == LocationCase::Relative
                                               ? std::optional<std::string>("cfg")
                                               : std::nullopt);
    // Differs from the shipped text, so the comparison below can tell a kept copy from one that
    // was overwritten.
    const std::string remembered = "[Types]\r\nTypes-1=3\r\n";
    if (c.userCopyBefore) {
        ASSERT_EQ(std::system(("mkdir -p '" + configHome + "/tavu-converter'").c_str()), 0);
        WriteFile(userCopy, remembered);
    }

    auto got = UserSettingsPath(program.Path(), "Converter.ini");

    switch (c.expected) {
    case Where::Nowhere:
        EXPECT_EQ(got, std::nullopt);
        break;
    case Where::ProgramFolder:
        EXPECT_EQ(got, shipped);
        // When the program folder can be used, no copy may appear beside it.
        EXPECT_FALSE(FileExists(userCopy));
        break;
    case Where::ConfigHome:
    case Where::HomeConfig: {
        std::string expected = c.expected == Where::ConfigHome ? userCopy : homeCopy;
        ASSERT_EQ(got, expected);
        // A first copy starts with the shipped bytes; an earlier one keeps its own selections.
        EXPECT_EQ(ReadFile(expected), c.userCopyBefore ? remembered : kShipped);
        // The copy takes the remembered selections; the shipped file stays.
        IniFile(expected).WriteString("Types", "Types-1", "4");
        EXPECT_EQ(IniFile(expected).ReadString("Types", "Types-1", ""), "4");
        EXPECT_EQ(ReadFile(shipped), kShipped);
        // Asked again with the copy in place, it gives the same path.
        EXPECT_EQ(UserSettingsPath(program.Path(), "Converter.ini"), expected);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, Location, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An installed program folder belongs to root; an ordinary user gets a copy
// in their own configuration folder and can keep their selections there.
TEST(SettingsLocation, AnOrdinaryUserGetsACopyOfARootOwnedFile) {
    TempDir program, home;
    std::string shipped = program / "Converter.ini";
    WriteFile(shipped, kShipped);
    ::chmod(shipped.c_str(), 0644);
    ::chmod(program.Path().c_str(), 0755);
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    if (::geteuid() == 0) {
        // The child must be able to create .config here after it has given up root, so the folder
        // is handed to that user. Without root, the branch below closes the program folder to the
        // current user, who then plays the ordinary one.
        if (::chown(home.Path().c_str(), nobody, nogroup) != 0) GTEST_SKIP() << "cannot chown";
    } else {
        ::chmod(program.Path().c_str(), 0555);
        ::chmod(shipped.c_str(), 0444);
    }

    // Expectations failing in the child would not reach this process, so the child sends its
    // answer as text and the parent does the checking.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string answer;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0)) {
            answer = "skip";
        } else {
            ::setenv("HOME", home.Path().c_str(), 1);
            ::unsetenv("XDG_CONFIG_HOME");
            auto path = UserSettingsPath(program.Path(), "Converter.ini");
            answer = path.value_or("<none>");
            try {
                if (path) IniFile(*path).WriteString("Types", "Types-1", "2");
            } catch (const IniWriteError& e) {
                // A refused write adds its message to the path, so the comparison in the parent
                // fails and shows why.
                answer += std::string("\n") + e.what();
            }
        }
        ssize_t n = ::write(fds[1], answer.data(), answer.size());
        ::_exit(n == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string answer;
    char buf[4096];
    // Reads until the pipe ends. That needs the parent's own writing end to be closed first, or
    // read would wait forever.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        answer.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(program.Path().c_str(), 0755);
    // The skip waits until the child is reaped and the folder's mode is restored, so it leaves
    // nothing behind.
    if (answer == "skip") GTEST_SKIP() << "cannot switch to the user nobody (uid 65534)";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::string copy = home / ".config/tavu-converter/Converter.ini";
    EXPECT_EQ(answer, copy);
    // The value written by the child is read here from disk, so the selection outlives the process
    // that made it.
    EXPECT_EQ(IniFile(copy).ReadString("Types", "Types-1", ""), "2");
    EXPECT_EQ(ReadFile(shipped), kShipped);
}
