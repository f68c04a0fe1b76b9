#include "folder_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "replace_posix.h"

namespace {

// The errno of a failed call, never 0.
int LastError() { return errno != 0 ? errno : EIO; }

class PosixFolder final : public OutputFolder {
 public:
  explicit PosixFolder(UniqueFd folder) : folder_(std::move(folder)) {
    fstat(folder_.get(), &folder_st_);
  }

  int Read(std::string_view name, std::string& bytes) override {
    const UniqueFd fd(openat(folder_.get(), std::string(name).c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0) return LastError();
    if (fstat(fd.get(), &st) != 0) return LastError();
    if (!S_ISREG(st.st_mode)) return EISDIR;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return LastError();
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return 0;
  }

  int Write(std::string_view name, std::string_view bytes) override {
    return Put(Place(name, true), bytes);
  }
  // Not looked up: a lookup of a name not there waits for the folder's lock, which every
  // new name taken holds, so that the threads writing new files would take turns in it.
  int Create(std::string_view name, std::string_view bytes) override {
    return Put(Place(name, false), bytes);
  }

  int Remove(std::string_view name) override {
    if (unlinkat(folder_.get(), std::string(name).c_str(), 0) == 0 || errno == ENOENT) return 0;
    return LastError();
  }

  int List(std::vector<std::string>& names) override;

  /// Sweeps what a killed run left and waits for any run still writing here.
  bool Ready() {
    RemoveLeftNewFiles(Place("", false));
    while (flock(folder_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

 private:
  // A new file, unnamed where the file system makes one (nothing left if the run is
  // killed), else hidden and locked (swept by the next run), with the earlier file's
  // rights; linked or renamed into place once every byte is written.
  int Put(Destination place, std::string_view bytes) {
    UniqueFd fd = MakeUnnamed();
    std::string hidden;
    if (fd.get() < 0) fd = UniqueFd(MakeHiddenFile(place, hidden));
    if (fd.get() < 0) return LastError();
    int error = TakeEarlierRights(place, fd.get());
    if (error == 0) error = WriteAll(fd.get(), bytes);
    if (error == 0) {
      const bool placed = hidden.empty() ? PutInPlace(fd.get(), place)
                                         : renameat(folder_.get(), hidden.c_str(), folder_.get(),
                                                    place.base.c_str()) == 0;
      if (!placed) error = LastError();
    }
    if (error != 0 && !hidden.empty()) unlinkat(folder_.get(), hidden.c_str(), 0);
    return error;
  }

  // The file of that name, as the helpers that replace files take it: the folder's handle
  // (a copy of its own, for a write on another thread at once) and what is there now.
  Destination Place(std::string_view name, bool look_up) const {
    Destination place;
    place.folder = UniqueFd(fcntl(folder_.get(), F_DUPFD_CLOEXEC, 0));
    place.folder_st = folder_st_;
    place.base = name;
    place.exists =
        look_up && fstatat(folder_.get(), place.base.c_str(), &place.st, AT_SYMLINK_NOFOLLOW) == 0;
    return place;
  }

  // Named through /proc once written: where /proc is not there, the named way.
  UniqueFd MakeUnnamed() {
#ifdef O_TMPFILE
    if (!unnamed_works_) return UniqueFd();
    UniqueFd fd(openat(folder_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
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
  static int TakeEarlierRights(const Destination& place, int fd) {
    if (!place.exists || !S_ISREG(place.st.st_mode)) return 0;
    const UniqueFd earlier(openat(place.folder.get(), place.base.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (earlier.get() < 0 || CopyRights(earlier.get(), fd, place.st)) return 0;
    return errno != 0 ? errno : EPERM;
  }

  static int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return LastError();
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
  }

  UniqueFd folder_;
  struct stat folder_st_ {};
  std::atomic<bool> unnamed_works_ = true;  // the file system makes files without a name
  std::atomic<bool> proc_seen_ = false;     // and /proc names them
};

int PosixFolder::List(std::vector<std::string>& names) {
  const int listing = openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* const entries = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!entries) {
    const int error = LastError();
    if (listing >= 0) ::close(listing);
    return error;
  }
  errno = 0;
  while (const dirent* entry = readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  closedir(entries);
  return error;
}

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
