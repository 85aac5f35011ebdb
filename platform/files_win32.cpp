/*
 * Works on files through the wide Windows calls, with Widen converting paths on the way in and
 * Narrow converting names on the way out. Content is replaced by writing a temporary file beside
 * the target, flushing it and moving it over the old name. Such a temporary carries a mark and a
 * suffix from UniqueSuffix, and CleanStaleTemporaries finds leftovers by that pattern. It does so
 * only while it holds the lock on path + ".lock", so it does not disturb a writer that holds the
 * same lock. Where an error text is returned, the thread's last error is read before a handle is
 * closed, since closing may change it.
 */
#include "platform/files.h"
#include "platform/temporary_name.h"
#include "platform/wide_text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <vector>
#include <windows.h>

namespace platform {
namespace {

// Both kinds of separator count, and the last one stays in the result: "a/b\c.ini" gives "a/b\",
// and a bare name gives ".\".
std::string FolderOf(const std::string& path) {
    auto sep = path.find_last_of("\\/");
    return sep == std::string::npos ? std::string(".\\") : path.substr(0, sep + 1);
}

std::string NameOf(const std::string& path) {
    auto sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

DWORD AttributesOf(const std::string& path) {
    // An empty path gets the value of a failed lookup, so FileExists and DirectoryExists answer
    // false for it.
    if (path.empty()) return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesW(Widen(path).c_str());
}

// Mixes process id, clock, a counter shared by all threads and the attempt number. That only makes
// a clash unlikely; CREATE_NEW in the callers is what detects one.
std::string UniqueSuffix(unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    unsigned long long seed = (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^
                              ::GetTickCount64() ^ (counter++ * 7919ULL) ^ attempt;
    const char* digits = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (std::size_t i = 0; i < kTemporaryUnique; ++i) {
        out += digits[seed % 36];
        seed = seed / 36 + 0x9E3779B97F4A7C15ULL * (i + 1);
    }
    return out;
}

// WriteFile takes a 32-bit length, so data goes out in pieces of at most 1 MiB: 2.5 MiB needs
// three calls if each writes its whole piece. Success with nothing written counts as failure, or
// the loop might never end.
bool WriteAll(HANDLE h, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 20));
        DWORD written = 0;
        if (!::WriteFile(h, data.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// The system allocates the text, so it is released with LocalFree after the copy. IGNORE_INSERTS
// is needed because no arguments are passed for placeholders in the message.
std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n && text ? Narrow(std::wstring_view(text, n)) : std::string();
    if (text) ::LocalFree(text);
    // System messages tend to end in a full stop and a line break; both go, so the text can stand
    // inside a sentence. A code without a message becomes "error " and its number.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

} // namespace

extern const char kPathSeparator = '\\';
extern const char* const kPathSeparators = "\\/";

std::string ProgramFolder() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return ".\\";
        // A path that does not fit is cut and the full buffer size returned, so only a smaller
        // result is complete. Otherwise the buffer doubles, from 260 to 520 characters and so on.
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);
    }
    std::string exe = Narrow(buf);
    return exe.substr(0, exe.find_last_of("\\/") + 1);
}

std::string AbsolutePath(const std::string& path) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    // "C:\…" and "\\server\share\…" are absolute; "\…" and "C:…" are
    // relative to the working folder's drive or to that drive's folder.
    bool absolute = (path.size() >= 3 && path[1] == ':' && separator(path[2])) ||
                    (path.size() >= 2 && separator(path[0]) && separator(path[1]));
    if (path.empty() || absolute) return path;
    std::wstring wide = Widen(path);
    // Without a buffer the call returns the size including the terminating zero; the second call
    // returns the length without it. A second result that is not smaller means the path grew in
    // between, for example by a change of working folder, and the input is returned as it was.
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    return Narrow(full);
}

bool FileExists(const std::string& path) {
    DWORD a = AttributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
    DWORD a = AttributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes a key for comparing, not a path to show, since it is lower-cased: "C:\Data\.\A.ini"
// becomes "c:\data\a.ini". It works on the text alone, so the file need not exist and links are
// not resolved.
std::string ComparablePath(const std::string& path) {
    // The full path drops "." and "..", and reads "/" as "\\"; names ignore case.
    std::wstring wide = Widen(path);
    DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    if (size > 0 && (size = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr)) > 0)
        full.resize(size);
    else
        full = wide;
    if (!full.empty()) ::CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
    return Narrow(full);
}

bool IsSameFile(const std::string& a, const std::string& b) {
    auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        // Access 0 is enough to ask for a file's identity and needs no right to read its content.
        // Folders can be opened only with FILE_FLAG_BACKUP_SEMANTICS.
        HANDLE h = ::CreateFileW(Widen(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        bool ok = ::GetFileInformationByHandle(h, &info);
        ::CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (!identity(a, ia) || !identity(b, ib)) return false;
    // A file index is unique only within its volume, so the volume's serial number has to match
    // too.
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::optional<int> FileAttributeBits(const std::string& path) {
    DWORD a = AttributesOf(path);
    if (a == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return static_cast<int>(a);
}

bool SetFileAttributeBits(const std::string& path, int attributes) {
    return ::SetFileAttributesW(Widen(path).c_str(), static_cast<DWORD>(attributes));
}

bool RenameFile(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    return ::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), 0);
}

bool RemoveFile(const std::string& path) {
    return ::DeleteFileW(Widen(path).c_str());
}

// Returns an empty string when one byte can be read, otherwise a text to show. Reading finds
// problems that opening does not, such as a range locked by another process.
std::string FileReadProblem(const std::string& path) {
    HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return SystemMessage(::GetLastError());
    char byte;
    DWORD n = 0;
    bool read = ::ReadFile(h, &byte, 1, &n, nullptr);
    DWORD error = ::GetLastError();
    ::CloseHandle(h);
    if (!read) return SystemMessage(error);
    return n == 0 ? "文件是空的" : "";
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    // npos is larger than any content, so the read goes on to the end of the file.
    return ReadFileStart(path, std::string::npos);
}

std::optional<std::string> ReadFileStart(const std::string& path, std::size_t bytes) {
    return ReadFileRange(path, 0, bytes);
}

std::optional<std::string> ReadFileRange(const std::string& path, std::int64_t offset,
                                         std::size_t bytes) {
    // Sharing everything lets this open succeed beside a writer that allows readers, and keeps it
    // from shutting out others that open the file meanwhile.
    HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER to;
    to.QuadPart = offset;
    // A negative offset fails here. One past the end is accepted, and the first read then finds
    // the end and gives an empty string.
    if (!::SetFilePointerEx(h, to, nullptr, FILE_BEGIN)) {
        ::CloseHandle(h);
        return std::nullopt;
    }
    std::string data;
    char buf[65536];
    while (data.size() < bytes) {
        DWORD n = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buf, bytes - data.size()));
        if (!::ReadFile(h, buf, want, &n, nullptr)) {
            ::CloseHandle(h);
            return std::nullopt;
        }
        // ReadFile reports the end of a file as success with zero bytes, not as an error.
        if (n == 0) break;
        data.append(buf, n);
    }
    ::CloseHandle(h);
    return data;
}

// Finds out by trying: an existing file is opened for writing without being changed, and for a
// missing one a probe file is created in its folder. Access lists, which the attributes do not
// show, are taken into account that way.
bool MayWriteFile(const std::string& path) {
    DWORD a = AttributesOf(path);
    if (a == INVALID_FILE_ATTRIBUTES) {
        if (::GetLastError() != ERROR_FILE_NOT_FOUND) return false;
        // A probe that the system deletes as it closes tells whether the
        // folder takes new files.
        std::string probe = FolderOf(path) + NameOf(path) + kTemporaryMark + UniqueSuffix(0);
        HANDLE h = ::CreateFileW(Widen(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        ::CloseHandle(h);
        return true;
    }
    if (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return false;
    HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

// The temporary lies in the target's folder, because this move does not allow copying and so
// cannot cross volumes. On false the temporary is deleted, as far as the system lets it.
bool ReplaceFileContent(const std::string& path, const std::string& content) {
    DWORD old = AttributesOf(path);
    std::wstring temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    // Only a taken name is worth another try, with a new suffix. Another error, such as a missing
    // folder, would just repeat, so it ends the loop at once.
    for (unsigned attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        temp = Widen(path + kTemporaryMark + UniqueSuffix(attempt));
        h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE) return false;
    // Flushed before the move, so that the final name does not appear on content still waiting in
    // the cache.
    bool ok = WriteAll(h, content) && ::FlushFileBuffers(h);
    // CloseHandle stands first so that it runs after a failed write too. The handle shares
    // nothing, so the file could not be moved while it is open.
    ok = ::CloseHandle(h) && ok;
    // The new copy keeps what the old one showed (hidden, archive, ...).
    if (ok && old != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(temp.c_str(), old);
    // The attributes go back to normal before the deletion, because a read-only mark taken over
    // from the old file would block it.
    if (!ok || !::MoveFileExW(temp.c_str(), Widen(path).c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

// CREATE_NEW makes an existing name an error, so a file already there keeps its content. An empty
// result means success.
std::string CreateNewFile(const std::string& path) {
    HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return SystemMessage(::GetLastError());
    ::CloseHandle(h);
    return std::string();
}

// Copies the source, overwrites bytes from `at` on with `replacement`, then adds `appended`. `at`
// counts from the start of the file and is not checked against the copied length. A non-empty
// result means the target is incomplete and still there.
std::string CopyFileEdited(const std::string& from, const std::string& to, std::int64_t at,
                           const std::string& replacement, const std::string& appended,
                           const std::atomic<bool>& stop, std::atomic<std::int64_t>& copied) {
    HANDLE in = ::CreateFileW(Widen(from).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) return SystemMessage(::GetLastError());
    // A run that gives the copy up deletes it while a read may still block.
    HANDLE out =
        ::CreateFileW(Widen(to).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        std::string why = SystemMessage(::GetLastError());
        ::CloseHandle(in);
        return why;
    }
    std::string buffer(1 << 20, '\0'), why;
    for (;;) {
        // Looked at once per block of up to 1 MiB, so a stop takes effect only after the read and
        // write in progress have returned.
        if (stop) {
            why = "已停止";
            break;
        }
        DWORD n = 0;
        if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) ||
            (n > 0 && !WriteAll(out, buffer.substr(0, n)))) {
            why = SystemMessage(::GetLastError());
            break;
        }
        if (n == 0) break;
        // Another thread can follow this count as progress. The replacement and the appended text
        // are not part of it.
        copied += n;
    }
    LARGE_INTEGER place;
    place.QuadPart = at;
    LARGE_INTEGER end{};
    // Both edits wait until the loop is done, because they move the file position it writes at.
    // After the patch the position goes to the end, so `appended` follows the copied content.
    if (why.empty() &&
        (!::SetFilePointerEx(out, place, nullptr, FILE_BEGIN) || !WriteAll(out, replacement) ||
         !::SetFilePointerEx(out, end, nullptr, FILE_END) || !WriteAll(out, appended)))
        why = SystemMessage(::GetLastError());
    ::CloseHandle(in);
    // A failed close makes the copy fail too, but an earlier error text is kept, as it is nearer
    // to the cause.
    if (!::CloseHandle(out) && why.empty()) why = SystemMessage(::GetLastError());
    return why;
}

std::optional<std::int64_t> FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    // The size comes in two 32-bit halves. The high one is widened before the shift, which would
    // otherwise lose it: high 1 and low 5 give 4294967301.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                     data.nFileSizeLow);
}

bool MoveOver(const std::string& from, const std::string& to, bool replace) {
    // The content reaches the disk before the name does, so that a power cut
    // never leaves a finished-looking name on a short file.
    std::wstring source = Widen(from);
    // FlushFileBuffers needs a handle with write access, though nothing is written here. If the
    // open fails, the move is still tried and decides the result.
    HANDLE h = ::CreateFileW(source.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::FlushFileBuffers(h);
        ::CloseHandle(h);
    }
    // Without the replace flag the move fails when the name is taken.
    return ::MoveFileExW(source.c_str(), Widen(to).c_str(),
                         (replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH);
}

// Locks one byte of a separate file, since `path` itself is replaced while the lock is held.
// Windows allows a locked range beyond the end of a file, so the lock file can stay empty.
FileUpdateLock::FileUpdateLock(const std::string& path, int waitMs) {
    std::wstring lockPath = Widen(path + ".lock");
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = ::CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Another user's lock file may be readable only; the lock needs no more.
    if (h == INVALID_HANDLE_VALUE)
        h = ::CreateFileW(lockPath.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(waitMs);
    for (;;) {
        // The zeroed structure gives the start of the locked range, byte 0. Each holder has to use
        // the same range, or the locks would not meet.
        OVERLAPPED at{};
        DWORD flags = LOCKFILE_EXCLUSIVE_LOCK;
        if (waitMs != kWaitForever) flags |= LOCKFILE_FAIL_IMMEDIATELY;
        if (::LockFileEx(h, flags, 0, 1, 0, &at)) break;
        // Only a lock held elsewhere is worth waiting for. With a limit of 0 the first refusal
        // already ends the wait and sets busy_; another error ends it with busy_ false.
        if (::GetLastError() != ERROR_LOCK_VIOLATION || ::GetTickCount64() >= until) {
            busy_ = ::GetLastError() == ERROR_LOCK_VIOLATION;
            ::CloseHandle(h);
            return;
        }
        ::Sleep(10);
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

FileUpdateLock::~FileUpdateLock() {
    // Closing releases the lock.
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Removes temporaries left by writers that ended before their move. If the lock cannot be had
// within waitMs, nothing is touched.
void CleanStaleTemporaries(const std::string& path, int waitMs) {
    FileUpdateLock lock(path, waitMs);
    if (!lock.Held()) return;
    std::string folder = FolderOf(path), name = NameOf(path);
    WIN32_FIND_DATAW found;
    HANDLE find = ::FindFirstFileW(Widen(folder + name + kTemporaryMark + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> stale;
    // `continue` in a do-while loop goes on to the condition, so a skipped entry still advances
    // the search.
    do {
        std::string entryName = Narrow(found.cFileName);
        // The fixed name that earlier versions used counts as well.
        if (entryName != name + kTemporaryMark && !IsTemporaryOf(entryName, name)) continue;
        // Folders and reparse points, symbolic links among them, are left alone even when the name
        // fits.
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            stale.push_back(folder + entryName);
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    for (const std::string& file : stale) ::DeleteFileW(Widen(file).c_str());
}

} // namespace platform
