/*
 * Takes an exclusive lock on a file named after the marker and keeps it as long as the returned
 * object lives, so a second process asking for that name gets nullptr.
 */
#include "platform/instance.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

class LockMarker : public InstanceMarker {
public:
    explicit LockMarker(int fd) : fd_(fd) {}
    ~LockMarker() override { ::close(fd_); }

private:
    int fd_;
};

std::string RuntimeFolder() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) return dir;
    return "/tmp/runtime-" + std::to_string(::getuid());
}

} // namespace

std::unique_ptr<InstanceMarker> CreateInstanceMarker(const std::string& name) {
    std::string folder = RuntimeFolder();
    ::mkdir(folder.c_str(), 0700);
    std::string path = folder + "/" + name + ".lock";
    // O_CLOEXEC keeps a started program from inheriting the descriptor, which would hold the lock
    // after this process has ended.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Without a place for the marker the program still runs, unguarded.
    if (fd < 0) return std::make_unique<InstanceMarker>();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<LockMarker>(fd);
}

} // namespace platform
