#include "pty_link.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace hp::sim {

namespace {

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string ReadLink(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    return ec ? std::string() : target.string();
}

bool MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

PtyLink::PtyLink(std::filesystem::path link_path) : link_path_(std::move(link_path)) {}

PtyLink::~PtyLink() {
    Close();
}

bool PtyLink::CheckExistingLink(std::string& error) const {
    struct stat st {};
    if (lstat(link_path_.c_str(), &st) != 0) return true;
    if (!S_ISLNK(st.st_mode)) {
        error = link_path_.string() + " exists and is not a symlink; not replacing it";
        return false;
    }
    // A link to something real that is not a pseudo-terminal was made by hand
    // (ports/COM1 -> /dev/ttyUSB0): keep it.
    const std::string target = ReadLink(link_path_);
    struct stat target_st {};
    const bool alive = stat(link_path_.c_str(), &target_st) == 0;
    if (alive && !target.starts_with("/dev/pts/")) {
        error = link_path_.string() + " points to " + target + "; not replacing it";
        return false;
    }
    return true;
}

bool PtyLink::Open(std::string& error) {
    Hangup();
    std::error_code ec;
    std::filesystem::create_directories(link_path_.parent_path(), ec);
    if (ec) {
        error = link_path_.parent_path().string() + ": " + ec.message();
        return false;
    }
    if (!CheckExistingLink(error)) return false;

    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) {
        error = Errno("posix_openpt");
        return false;
    }
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name)) {
        error = Errno("pseudo-terminal setup");
        Hangup();
        return false;
    }
    slave_path_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);

    keeper_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (keeper_ < 0 || !MakeRaw(keeper_)) {
        error = Errno(slave_path_);
        Hangup();
        return false;
    }

    // Build the new link beside the old one and rename it over, so the name never
    // disappears in between.
    std::filesystem::path temp = link_path_;
    temp += ".new" + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(slave_path_.c_str(), temp.c_str()) != 0 ||
        rename(temp.c_str(), link_path_.c_str()) != 0) {
        error = Errno(link_path_.string());
        unlink(temp.c_str());
        Hangup();
        return false;
    }
    linked_target_ = slave_path_;
    return true;
}

void PtyLink::Hangup() {
    if (master_ >= 0) close(master_);
    if (keeper_ >= 0) close(keeper_);
    master_ = -1;
    keeper_ = -1;
}

void PtyLink::Close() {
    // The link goes first, as a pulled adapter's device node does: once the line is hung up
    // its pseudo-terminal number is free for the next one opened anywhere, and a panel that
    // re-opens the link meanwhile would take somebody else's line.
    if (!linked_target_.empty() && ReadLink(link_path_) == linked_target_) {
        unlink(link_path_.c_str());
    }
    linked_target_.clear();
    Hangup();
}

int PtyLink::Backlog() const {
    int waiting = 0;
    if (keeper_ < 0 || ioctl(keeper_, FIONREAD, &waiting) != 0) return 0;
    return waiting;
}

}  // namespace hp::sim
