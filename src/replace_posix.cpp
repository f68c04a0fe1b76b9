#include "replace_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>

namespace {

// A handle that only finds names in the folder (O_PATH, Linux), else one that reads it.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
constexpr int kMostLinks = 40;  // as the kernel counts them before ELOOP

// A folder that anyone may write and only owners may delete from, as /tmp.
bool SharedFolder(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

bool MayFollow(const struct stat& link, const struct stat& folder) {
  return !SharedFolder(folder) || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// The text of the link `name` in `folder`; empty when it cannot be read.
std::string ReadLink(int folder, const char* name, std::size_t size_hint) {
  std::string target(std::max<std::size_t>(size_hint, 64) + 1, '\0');
  for (;;) {
    const ssize_t got = readlinkat(folder, name, target.data(), target.size());
    if (got < 0) return {};
    if (static_cast<std::size_t>(got) < target.size()) {
      target.resize(static_cast<std::size_t>(got));
      return target;
    }
    target.resize(target.size() * 2);  // it grew meanwhile
  }
}

// True while `name` in `folder` is still the file open as `fd`.
bool StillNamed(int folder, const char* name, int fd) {
  struct stat named {
  }, open{};
  return fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &open) == 0 &&
         SameFile(named, open);
}

constexpr std::string_view kHiddenMark = ".tarvik-";
constexpr std::size_t kSuffixSize = 6;
constexpr std::string_view kSuffixCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string HiddenName(std::string_view base) {
  constexpr std::size_t kBaseInName = 200;
  std::array<unsigned char, kSuffixSize> random{};
  if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    random.fill(0);  // the tries then meet their own names and give up
  }
  std::string name = ".";
  name += base.substr(0, kBaseInName);
  name += kHiddenMark;
  for (unsigned char byte : random) name += kSuffixCharacters[byte % kSuffixCharacters.size()];
  return name;
}

namespace {

bool IsHiddenName(std::string_view name) {
  constexpr std::size_t kTail = kHiddenMark.size() + kSuffixSize;
  if (name.size() < kTail + 2 || name[0] != '.') return false;
  const std::string_view tail = name.substr(name.size() - kTail);
  return tail.starts_with(kHiddenMark) &&
         tail.substr(kHiddenMark.size()).find_first_not_of(kSuffixCharacters) ==
             std::string_view::npos;
}

#ifdef __linux__
// The extended attributes' names of `fd`, each ended by a NUL; nothing where the file
// system has none.
std::optional<std::string> AttributeNames(int fd) {
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? std::optional<std::string>("") : std::nullopt;
    if (size == 0) return "";
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got = flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) return std::nullopt;  // ERANGE: one was added meanwhile
  }
}

bool CopyAttribute(int from, int to, const char* name) {
  const ssize_t size = fgetxattr(from, name, nullptr, 0);
  if (size < 0) return false;
  std::string value(static_cast<std::size_t>(size), '\0');
  const ssize_t got = fgetxattr(from, name, value.data(), value.size());
  return got >= 0 && fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) == 0;
}

// The earlier file's attributes on the new one. A security label the system gives the
// new file itself where it may not be copied; every other one must come along. An access
// list that the new file took from its folder's default goes unless the earlier file
// had one of its own.
bool CopyAttributes(int from, int to) {
  constexpr std::string_view kAccessList = "system.posix_acl_access";
  const std::optional<std::string> names = AttributeNames(from);
  if (!names) return false;
  bool had_access_list = false;
  for (std::size_t at = 0; at < names->size();) {
    const std::string_view name(names->data() + at);
    at += name.size() + 1;
    had_access_list = had_access_list || name == kAccessList;
    if (!CopyAttribute(from, to, name.data()) && !name.starts_with("security.")) return false;
  }
  // Looked for first: a removal writes the inode even where there is nothing to remove.
  return had_access_list || fgetxattr(to, kAccessList.data(), nullptr, 0) < 0 ||
         fremovexattr(to, kAccessList.data()) == 0;
}
#else
// Elsewhere the calls for attributes differ: the mode alone is copied.
bool CopyAttributes(int, int) { return true; }
#endif

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool Destination::Is(const Destination& other) const {
  if (exists != other.exists) return false;
  if (exists) return SameFile(st, other.st) && !S_ISCHR(st.st_mode);
  return SameFile(folder_st, other.folder_st) && base == other.base;
}

std::optional<int> DescriptorNamed(std::string_view name) {
  constexpr std::string_view kStreams[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  std::optional<int> fd;
  for (int i = 0; i < 3; ++i) {
    if (name == kStreams[i]) fd = i;
  }
  for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!name.starts_with(folder) || name.size() == folder.size()) continue;
    const std::string_view digits = name.substr(folder.size());
    int number = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error == std::errc() && end == digits.data() + digits.size()) fd = number;
  }
  if (!fd || fcntl(*fd, F_GETFD) < 0) return std::nullopt;
  return fd;
}

namespace {

// The next name of the path that `rest` still holds, taken off its front.
struct PathPart {
  std::string name;  // empty for the root or a trailing '/'
  bool last;         // nothing but slashes follows
  bool file_place;   // the last, with no slash after it ("name/" must be a folder)
};
PathPart TakePart(std::string& rest) {
  const std::size_t begin = std::min(rest.find_first_not_of('/'), rest.size());
  const std::size_t end = std::min(rest.find('/', begin), rest.size());
  PathPart part{rest.substr(begin, end - begin), false, false};
  rest.erase(0, end);
  part.last = rest.find_first_not_of('/') == std::string::npos;
  part.file_place = part.last && rest.empty();
  return part;
}

// The link `name` in `folder`, where the shared folders' rule lets it be followed: its
// text goes before what is left of the path, and an absolute one starts from the root.
FileError FollowLink(UniqueFd& folder, const std::string& name, const struct stat& link,
                     std::string& rest, int& links) {
  struct stat folder_st {};
  if (fstat(folder.get(), &folder_st) != 0) return {errno};
  if (!MayFollow(link, folder_st)) return {0, FileError::Refusal::kSharedLink};
  if (++links > kMostLinks) return {ELOOP};
  const std::string target =
      ReadLink(folder.get(), name.c_str(), static_cast<std::size_t>(link.st_size));
  if (target.empty()) return {ENOENT};
  if (target.starts_with('/')) folder.reset(::open("/", kFolderFlags));
  if (folder.get() < 0) return {errno};
  rest.insert(0, target);
  return {};
}

// The walk has found the place: `name` in `folder`, the file there when `st` is given.
FileError Found(Destination& d, UniqueFd folder, std::string name, const struct stat* st) {
  d.exists = st != nullptr;
  if (st) d.st = *st;
  if (fstat(folder.get(), &d.folder_st) != 0) return {errno};
  d.folder = std::move(folder);
  d.base = std::move(name);
  return {};
}

}  // namespace

FileError Locate(const char* name, Destination& d) {
  std::string rest = name;
  UniqueFd folder(::open(rest.starts_with('/') ? "/" : ".", kFolderFlags));
  if (folder.get() < 0) return {errno};
  for (int links = 0;;) {
    if (const std::optional<int> fd = DescriptorNamed(rest)) {
      d.descriptor = *fd;
      return {};
    }
    PathPart part = TakePart(rest);
    if (part.name.empty() || part.name == "." || part.name == "..") {
      if (part.last) return {EISDIR};
      if (part.name == "..") folder.reset(openat(folder.get(), "..", kFolderFlags));
      if (folder.get() < 0) return {errno};
      continue;
    }
    struct stat st {};
    if (fstatat(folder.get(), part.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !part.file_place) return {errno};
      return Found(d, std::move(folder), std::move(part.name), nullptr);
    }
    if (S_ISLNK(st.st_mode)) {
      const FileError followed = FollowLink(folder, part.name, st, rest, links);
      if (followed.failed()) return followed;
    } else if (part.file_place) {
      return Found(d, std::move(folder), std::move(part.name), &st);
    } else {
      folder.reset(openat(folder.get(), part.name.c_str(), kFolderFlags | O_NOFOLLOW));
      if (folder.get() < 0) return {errno};
    }
  }
}

bool MayReplace(const Destination& d) {
  if ((d.folder_st.st_mode & S_ISVTX) == 0) return true;
  const uid_t user = geteuid();
  return user == 0 || d.st.st_uid == user || d.folder_st.st_uid == user;
}

bool CopyRights(int from, int to, const struct stat& earlier) {
  if (earlier.st_uid != geteuid() || earlier.st_gid != getegid()) {
    if (fchown(to, earlier.st_uid, earlier.st_gid) != 0) {
      [[maybe_unused]] const int grouped = fchown(to, static_cast<uid_t>(-1), earlier.st_gid);
    }
  }
  return fchmod(to, earlier.st_mode & 0777) == 0 && CopyAttributes(from, to);
}

int MakeHiddenFile(const Destination& d, std::string& name) {
  constexpr int kTries = 100;
  for (int i = 0; i < kTries; ++i) {
    std::string candidate = HiddenName(d.base);
    UniqueFd fd(openat(d.folder.get(), candidate.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0 && errno != EEXIST) return -1;
    // Locked before another run's sweep can take it for a left one; one that was taken
    // meanwhile is that sweep's to remove.
    if (fd.get() >= 0 && flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
        StillNamed(d.folder.get(), candidate.c_str(), fd.get())) {
      name = std::move(candidate);
      return fd.release();
    }
  }
  return -1;
}

void RemoveLeftNewFiles(const Destination& d) {
  const int listing = openat(d.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* const entries = fdopendir(listing);
  if (!entries) {
    ::close(listing);
    return;
  }
  const uid_t user = geteuid();
  while (const dirent* entry = readdir(entries)) {
    if (!IsHiddenName(entry->d_name)) continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    const UniqueFd file(openat(d.folder.get(), entry->d_name,
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (file.get() < 0 || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != user || flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    if (StillNamed(d.folder.get(), entry->d_name, file.get())) {
      unlinkat(d.folder.get(), entry->d_name, 0);
    }
  }
  closedir(entries);
}

// A new name is linked at once; an earlier file is replaced by a rename from a hidden
// name, the ending signals held off in between so that the hidden name is never left.
bool PutInPlace(int fd, const Destination& d) {
  const ProcFdPath proc(fd);
  const int folder = d.folder.get();
  const auto link_as = [&proc, folder](const std::string& name) {
    return linkat(AT_FDCWD, proc.text.data(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  if (!d.exists) {
    if (link_as(d.base)) return true;
    if (errno != EEXIST) return false;  // made meanwhile: replaced as an earlier file
  }
  sigset_t all{}, before{};
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::string hidden;
  bool linked = false;
  constexpr int kTries = 100;
  for (int i = 0; i < kTries && !linked; ++i) {
    hidden = HiddenName(d.base);
    linked = link_as(hidden);
    if (!linked && errno != EEXIST) break;
  }
  const bool placed = linked && renameat(folder, hidden.c_str(), folder, d.base.c_str()) == 0;
  if (linked && !placed) unlinkat(folder, hidden.c_str(), 0);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return placed;
}
