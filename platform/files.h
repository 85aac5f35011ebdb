#pragma once
// Paths, files and their attributes.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Separator between a target folder and a target name.
extern const char kPathSeparator;
// Every character that ends a folder in a path a person typed: Windows takes
// '/' as well as its own '\\'.
extern const char* const kPathSeparators;

// Folder of the running executable, with a trailing separator.
std::string ProgramFolder();

// A file (not a folder) exists at the path; hidden files count.
bool FileExists(const std::string& path);
// The path's attributes can be read and it is a folder.
bool DirectoryExists(const std::string& path);
// A relative path as the folder this program was started in (its working
// folder) reads it, made absolute, so that a shell working elsewhere gets the
// same file; an absolute or empty path is returned as it is, and so is every
// path when the working folder cannot be read (nothing relative resolves
// then).
std::string AbsolutePath(const std::string& path);
// Both paths exist and name the same file.
bool IsSameFile(const std::string& a, const std::string& b);
// One spelling for every spelling of a file's path, whether the file exists
// or not: its folder with links, "." and ".." resolved and repeated
// separators dropped (case folded where names ignore it). Two paths with the
// same form name the same file.
std::string ComparablePath(const std::string& path);

// DOS-style attribute bits (32 archive, 2 hidden, 4 system, 1 read-only);
// nullopt when they cannot be read.
std::optional<int> FileAttributeBits(const std::string& path);
bool SetFileAttributeBits(const std::string& path, int attributes);

// Renames only when nothing exists at the new name.
bool RenameFile(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);

// Why the file cannot be read, in the system's words ("文件是空的" for an
// empty one); empty when it can.
std::string FileReadProblem(const std::string& path);
// Whole content; nullopt when the file cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// The first `bytes` of the content, or all of a shorter file.
std::optional<std::string> ReadFileStart(const std::string& path, std::size_t bytes);
// Up to `bytes` of the content from `offset`, fewer at the file's end;
// nullopt when the file cannot be read.
std::optional<std::string> ReadFileRange(const std::string& path, std::int64_t offset,
                                         std::size_t bytes);
// May the file be written in place (for a missing file: may it be created)?
bool MayWriteFile(const std::string& path);
// Writes a sibling file with a name of its own and renames it over the path,
// keeping the old file's mode and attributes; false (and the old file
// untouched) on any failure.
bool ReplaceFileContent(const std::string& path, const std::string& content);

// Output files of a conversion.
// Creates an empty file where nothing exists yet (a link there is not
// followed); empty on success, else the system's reason.
std::string CreateNewFile(const std::string& path);
// Makes `to` anew as a copy of `from` whose bytes at `at` are `replacement`
// and which ends with `appended`, counting in `copied` the bytes of `from`
// written so far. Stops, leaving what it wrote, as soon as `stop` is set.
// `to` may be deleted while the copy goes on. Empty on success, else the
// system's reason.
std::string CopyFileEdited(const std::string& from, const std::string& to, std::int64_t at,
                           const std::string& replacement, const std::string& appended,
                           const std::atomic<bool>& stop, std::atomic<std::int64_t>& copied);
// Size in bytes; nullopt when it cannot be read.
std::optional<std::int64_t> FileSize(const std::string& path);
// Renames over whatever is at `to` (a link there is replaced, not followed),
// the content and the new name synced to the disk. With `replace` false it
// fails when anything is at `to` already, and leaves that in place.
bool MoveOver(const std::string& from, const std::string& to, bool replace = true);

// Serialises read-modify-write updates of one file among processes: an
// advisory lock on the sibling "<path>.lock", which the renames of
// ReplaceFileContent leave in place (a lock on the file itself would stay
// with the replaced copy). Waits for the lock, up to `waitMs` when that is
// not kWaitForever; held until destroyed. Held() is false when the lock file
// can be neither made nor opened, or when another process held the lock all
// that time (Busy()).
class FileUpdateLock {
public:
    // Writers queue fairly only while they wait without a bound.
    static constexpr int kWaitForever = -1;
    explicit FileUpdateLock(const std::string& path, int waitMs = kWaitForever);
    ~FileUpdateLock();
    FileUpdateLock(const FileUpdateLock&) = delete;
    FileUpdateLock& operator=(const FileUpdateLock&) = delete;
    bool Held() const { return handle_ != -1; }
    bool Busy() const { return busy_; }

private:
    std::intptr_t handle_ = -1;
    bool busy_ = false;
};

// Deletes the temporaries that ReplaceFileContent leaves beside `path` when
// its process is killed before the rename. Takes the FileUpdateLock, so a
// writer that holds it keeps its temporary; waits up to `waitMs` for it and
// cleans nothing when it stays busy. Called at program start.
void CleanStaleTemporaries(const std::string& path, int waitMs);

} // namespace platform
