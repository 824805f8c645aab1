#pragma once
// An open file descriptor with one owner, closed when the owner goes.

#include <unistd.h>

#include <utility>

namespace brimvane::detail {

class FileDescriptor {
  public:
    FileDescriptor() = default;
    // Takes `fd` (a failed open's -1 included, which owns nothing).
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close_now();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close_now(); }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

  private:
    // A close that fails has released the descriptor all the same; callers that must know
    // whether written data reached the file check close() themselves.
    void close_now() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    int fd_ = -1;
};

}  // namespace brimvane::detail
