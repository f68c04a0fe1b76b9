#include "folder_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "replace_posix.h"

namespace {

class PosixFolder final : public OutputFolder {
 public:
  explicit PosixFolder(UniqueFd folder) {
    place_.folder = std::move(folder);
    fstat(place_.folder.get(), &place_.folder_st);
  }

  bool Read(std::string_view name, std::string& bytes) override {
    error_ = 0;
    const UniqueFd fd(openat(place_.folder.get(), std::string(name).c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd.get() >= 0 || errno != ENOENT) error_ = fd.get() >= 0 ? EISDIR : errno;
      return false;
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed();
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return true;
  }

  // A new file, unnamed where the file system makes one (nothing left if the run is
  // killed), else hidden and locked (swept by the next run), with the earlier file's
  // rights; linked or renamed into place once every byte is written.
  bool Write(std::string_view name, std::string_view bytes) override {
    error_ = 0;
    place_.base = name;
    place_.exists =
        fstatat(place_.folder.get(), place_.base.c_str(), &place_.st, AT_SYMLINK_NOFOLLOW) == 0;
    UniqueFd fd = MakeUnnamed();
    std::string hidden;
    if (fd.get() < 0) fd = UniqueFd(MakeHiddenFile(place_, hidden));
    if (fd.get() < 0) return Failed();
    const bool written = TakeEarlierRights(fd.get()) && WriteAll(fd.get(), bytes);
    const bool placed =
        written && (hidden.empty() ? PutInPlace(fd.get(), place_)
                                   : renameat(place_.folder.get(), hidden.c_str(),
                                              place_.folder.get(), place_.base.c_str()) == 0);
    if (!placed) {
      if (error_ == 0) error_ = errno != 0 ? errno : EIO;
      if (!hidden.empty()) unlinkat(place_.folder.get(), hidden.c_str(), 0);
    }
    return placed;
  }

  bool Remove(std::string_view name) override {
    error_ = 0;
    if (unlinkat(place_.folder.get(), std::string(name).c_str(), 0) == 0 || errno == ENOENT) {
      return true;
    }
    return Failed();
  }

  int error() const override { return error_; }

  /// Sweeps what a killed run left and waits for any run still writing here.
  bool Ready() {
    RemoveLeftNewFiles(place_);
    while (flock(place_.folder.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

 private:
  bool Failed() {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }

  // Named through /proc once written: where /proc is not there, the named way.
  UniqueFd MakeUnnamed() {
#ifdef O_TMPFILE
    if (!unnamed_works_) return UniqueFd();
    UniqueFd fd(openat(place_.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd.get() >= 0 && (proc_seen_ || ::access(ProcFdPath(fd.get()).text.data(), F_OK) == 0)) {
      proc_seen_ = true;
      return fd;
    }
    unnamed_works_ = false;
#endif
    return UniqueFd();
  }

  // An earlier regular file's owner, permissions and access list, so that replacing a
  // file opens it to no one new; a link or anything else there gives none.
  bool TakeEarlierRights(int fd) {
    if (!place_.exists || !S_ISREG(place_.st.st_mode)) return true;
    const UniqueFd earlier(openat(place_.folder.get(), place_.base.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (earlier.get() < 0) return true;
    if (CopyRights(earlier.get(), fd, place_.st)) return true;
    error_ = errno != 0 ? errno : EPERM;
    return false;
  }

  bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Failed();
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  Destination place_;  // the folder, and the file being written in it
  int error_ = 0;
  bool unnamed_works_ = true;  // the file system makes files without a name
  bool proc_seen_ = false;     // and /proc names them
};

}  // namespace

std::unique_ptr<OutputFolder> OpenOutputFolder(const char* name, FileError& error) {
  Destination d;
  error = Locate(name, d);
  if (error.failed()) return nullptr;
  if (!d.exists && mkdirat(d.folder.get(), d.base.c_str(), 0777) != 0 && errno != EEXIST) {
    error = {errno};
    return nullptr;
  }
  UniqueFd folder(
      openat(d.folder.get(), d.base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    error = {errno};
    return nullptr;
  }
  auto opened = std::make_unique<PosixFolder>(std::move(folder));
  if (!opened->Ready()) {
    error = {errno};
    return nullptr;
  }
  return opened;
}
