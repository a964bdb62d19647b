#include "update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorvane::update {

namespace {

std::string reason(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string directory_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// Removes the temporary file unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(const std::string& pattern) : name_(pattern.begin(), pattern.end()) {
    name_.push_back('\0');
    fd_ = ::mkstemp(name_.data());
    created_ = fd_ >= 0;
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !kept_) ::unlink(name_.data());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] const char* name() const { return name_.data(); }
  [[nodiscard]] bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  void keep() { kept_ = true; }

 private:
  std::vector<char> name_;
  int fd_ = -1;
  bool created_ = false;
  bool kept_ = false;
};

}  // namespace

crypto::Result<bool> replace_file(const std::string& link, std::span<const std::uint8_t> bytes) {
  // Through a symbolic link the file it names is replaced, not the link.
  char* resolved = ::realpath(link.c_str(), nullptr);
  if (resolved == nullptr) return crypto::fail(reason("cannot find " + link));
  const std::string target = resolved;
  std::free(resolved);
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return crypto::fail(reason("cannot read " + target));
  if (!S_ISREG(info.st_mode)) return crypto::fail(target + " is not a regular file");

  const std::string dir = directory_of(target);
  auto slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  TempFile temp(dir + "/." + base + ".update-XXXXXX");
  if (temp.fd() < 0) return crypto::fail(reason("cannot write in " + dir));
  if (!write_all(temp.fd(), bytes)) return crypto::fail(reason("cannot write the new program"));
  if (::fchmod(temp.fd(), info.st_mode & 07777) != 0)
    return crypto::fail(reason("cannot set the new program's mode"));
  if (::fsync(temp.fd()) != 0) return crypto::fail(reason("cannot flush the new program"));
  if (!temp.close()) return crypto::fail(reason("cannot flush the new program"));
  if (::rename(temp.name(), target.c_str()) != 0)
    return crypto::fail(reason("cannot put the new program in place"));
  temp.keep();

  // The rename is durable only once the directory is flushed; the new file is in place
  // already, so a failure here is not one of the replacement.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace quorvane::update
