/*
 * Works on files through POSIX and Linux calls, with failure shown as false, an empty optional, an
 * error text or a lock that is not held. New content goes to a temporary file beside the target,
 * is flushed to disk, and takes over the target's name by a rename, after which the folder is
 * synced as well. A FileUpdateLock on path + ".lock" lets cooperating processes take turns. The
 * cleanup of leftover temporaries runs only while it holds that lock, because a temporary may
 * belong to a writer that is still busy.
 */
#include "platform/files.h"
#include "platform/temporary_name.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// The attribute holds text such as 0x20: SetFileAttributeBits writes it in that form and
// FileAttributeBits reads it back as hexadecimal.
constexpr const char* kAttributeName = "user.DOSATTRIB";
constexpr int kArchive = 32;

// The slash stays, so a name can be appended directly: "a/b.ini" gives "a/", and a bare "b.ini"
// gives "./".
std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

// The rename reaches the disk only with its folder.
void SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// write may take fewer bytes than asked, so the loop goes on from `done`. After false, part of the
// data may already be in the file.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

extern const char kPathSeparator = '/';
extern const char* const kPathSeparators = "/";

std::string ProgramFolder() {
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string exe(buf, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    if (ec) return path;
    std::string folder = here.string();
    return folder + (folder.back() == '/' ? "" : "/") + path;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Device and inode together identify a file, so two names that reach it through hard or symbolic
// links compare equal.
bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Resolves links in the folder part only, so the file itself need not exist. With /data linked to
// /mnt/d, "/data/./x.ini" becomes "/mnt/d/x.ini".
std::string ComparablePath(const std::string& path) {
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        folder = real;
        // Given a null buffer, realpath allocates the result, and it has to be freed here.
        std::free(real);
    } else {
        folder = std::filesystem::path(folder).lexically_normal().string();
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return (folder == "/" ? folder : folder + "/") + name;
}

std::optional<int> FileAttributeBits(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    char buf[64];
    // A link's own attributes: the file it leads to may be the system's.
    ssize_t n = ::lgetxattr(path.c_str(), kAttributeName, buf, sizeof buf - 1);
    if (n <= 0) return kArchive;
    // The attribute has no terminator of its own; reading at most 63 bytes leaves room for the one
    // strtol needs.
    buf[n] = '\0';
    char* end = nullptr;
    long value = std::strtol(buf, &end, 16);
    if (end == buf) return kArchive;
    return static_cast<int>(value);
}

bool SetFileAttributeBits(const std::string& path, int attributes) {
    char buf[32];
    int len = std::snprintf(buf, sizeof buf, "0x%x", attributes);
    return ::lsetxattr(path.c_str(), kAttributeName, buf, static_cast<std::size_t>(len), 0) == 0;
}

// The kernel checks for an existing `to` and renames in one step, so no file created in between
// can be overwritten.
bool RenameFile(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

// Returns an empty string when one byte can be read. Opening alone proves too little: a folder
// opens for reading and fails only at read.
std::string FileReadProblem(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    char byte;
    ssize_t n;
    do n = ::read(fd, &byte, 1);
    while (n < 0 && errno == EINTR);
    // close may change errno, so the read's error is kept first.
    int error = errno;
    ::close(fd);
    if (n < 0) return std::strerror(error);
    return n == 0 ? "文件是空的" : "";
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    return ReadFileStart(path, std::string::npos);
}

std::optional<std::string> ReadFileStart(const std::string& path, std::size_t bytes) {
    return ReadFileRange(path, 0, bytes);
}

// Returns fewer bytes than asked, or an empty string, when the file ends first. The empty optional
// stands for an error, so the two cases can be told apart.
std::optional<std::string> ReadFileRange(const std::string& path, std::int64_t offset,
                                         std::size_t bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    char buf[65536];
    while (data.size() < bytes) {
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, bytes - data.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

bool MayWriteFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT && ::access(FolderOf(path).c_str(), W_OK) == 0;
    // Root ignores permission bits; the owner's write bit is what marks a
    // file read-only.
    return (st.st_mode & S_IWUSR) && ::access(path.c_str(), W_OK) == 0;
}

bool ReplaceFileContent(const std::string& path, const std::string& content) {
    // mkostemp replaces X characters at the end of this string in place, so afterwards temp holds
    // the real name.
    std::string temp = path + kTemporaryMark + std::string(kTemporaryUnique, 'X');
    struct stat st;
    bool existed = ::stat(path.c_str(), &st) == 0;
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // The flush has to come before the rename; otherwise a power cut could leave the final name on
    // content that never reached the disk.
    bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
    // mkostemp creates a file only its owner can use, so the mode is set from the old file, or to
    // 0644 for a new one.
    ok = ok && ::fchmod(fd, existed ? (st.st_mode & 07777) : 0644) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && existed) {
        char attr[64];
        // The renamed file is a new inode without the old one's attributes, so this one is carried
        // over. A failure here does not stop the replacement.
        ssize_t n = ::getxattr(path.c_str(), kAttributeName, attr, sizeof attr);
        if (n > 0) ::setxattr(temp.c_str(), kAttributeName, attr, static_cast<std::size_t>(n), 0);
    }
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(FolderOf(path));
    return true;
}

// O_EXCL makes an existing name an error, so a file already there is never emptied.
std::string CreateNewFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return std::string();
}

// Copies the source, overwrites bytes from `at` on with `replacement`, then adds `appended`. A
// 100-byte source with 4 bytes replaced at 10 and 6 appended gives 106 bytes. After an error or a
// stop the partial target stays behind.
std::string CopyFileEdited(const std::string& from, const std::string& to, std::int64_t at,
                           const std::string& replacement, const std::string& appended,
                           const std::atomic<bool>& stop, std::atomic<std::int64_t>& copied) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::strerror(errno);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        std::string why = std::strerror(errno);
        ::close(in);
        return why;
    }
    std::string buffer(1 << 20, '\0'), why;
    for (;;) {
        if (stop) {
            why = "已停止";
            break;
        }
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n > 0 && !WriteAll(out, buffer.substr(0, static_cast<std::size_t>(n))))) {
            why = std::strerror(errno);
            break;
        }
        if (n == 0) break;
        // Counts only bytes already written, and adds to whatever value the caller put there.
        copied += n;
    }
    // The patch has to follow the loop, which would write the source's bytes over it. pwrite
    // leaves the file position alone, so lseek moves to the end for the appended text.
    if (why.empty() && (::pwrite(out, replacement.data(), replacement.size(), at) !=
                            static_cast<ssize_t>(replacement.size()) ||
                        ::lseek(out, 0, SEEK_END) < 0 || !WriteAll(out, appended)))
        why = std::strerror(errno);
    ::close(in);
    if (::close(out) != 0 && why.empty()) why = std::strerror(errno);
    return why;
}

std::optional<std::int64_t> FileSize(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

bool MoveOver(const std::string& from, const std::string& to, bool replace) {
    // The content reaches the disk before the name does, so that a power cut
    // never leaves a finished-looking name on a short file.
    int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // A source that cannot be opened is not yet a failure; the rename below decides.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (replace) {
        if (::rename(from.c_str(), to.c_str()) != 0) return false;
    } else if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system without that rename: a new link fails the same way
        // when the name is taken.
        if (errno != EINVAL || ::link(from.c_str(), to.c_str()) != 0) return false;
        ::unlink(from.c_str());
    }
    SyncFolder(FolderOf(to));
    return true;
}

// The lock sits on a separate file because a replacement gives `path` a new inode, and a lock on
// the old one would no longer guard it.
FileUpdateLock::FileUpdateLock(const std::string& path, int waitMs) {
    std::string lockPath = path + ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Another user's lock file may be readable only; flock needs no more.
    if (fd < 0) fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // With a limit of 25 ms the tries fall at about 0, 10, 20 and 30 ms, and the last one sets
    // busy_. A limit of 0 means a single try.
    while (::flock(fd, waitMs == kWaitForever ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return;
        }
        if (std::chrono::steady_clock::now() >= until) {
            busy_ = true;
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    handle_ = fd;
}

FileUpdateLock::~FileUpdateLock() {
    if (handle_ != -1) ::close(static_cast<int>(handle_)); // closing releases the lock
}

void CleanStaleTemporaries(const std::string& path, int waitMs) {
    FileUpdateLock lock(path, waitMs);
    if (!lock.Held()) return;
    std::string folder = FolderOf(path), name = NameOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    // Names are gathered first and deleted after closedir, so the folder is not changed while it
    // is being listed.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        std::string entryName = entry->d_name;
        // The fixed name that earlier versions used counts as well.
        if (entryName != name + kTemporaryMark && !IsTemporaryOf(entryName, name)) continue;
        struct stat st;
        // lstat does not follow links, so a link with a matching name is left alone.
        if (::lstat((folder + entryName).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            stale.push_back(folder + entryName);
    }
    ::closedir(dir);
    for (const std::string& file : stale) ::unlink(file.c_str());
}

} // namespace platform
