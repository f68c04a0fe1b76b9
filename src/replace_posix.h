// Where an output file goes and how a new file takes its place safely in a folder that
// others may write: the folder is opened once, at the start, and every later step works
// relative to that handle, so that a folder renamed or swapped for a link meanwhile
// cannot steer the writes elsewhere.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform.h"

/// A file descriptor that is closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

/// The name under /proc by which an unnamed file's descriptor is linked into a folder.
struct ProcFdPath {
  explicit ProcFdPath(int fd) {
    constexpr std::string_view kPrefix = "/proc/self/fd/";
    char* const end = std::copy(kPrefix.begin(), kPrefix.end(), text.data());
    *std::to_chars(end, text.data() + text.size() - 1, fd).ptr = '\0';
  }
  std::array<char, 32> text{};
};

/// True when both are one file: the same device and inode.
inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// Where an output's name leads: the folder it is in (opened once) and its name there,
/// after every symbolic link on the way has been followed. For a name not made yet (a
/// link to nothing too), the place in its folder where it would be made.
struct Destination {
  UniqueFd folder;   // O_PATH, the folder the file is or would be in
  std::string base;  // its name in that folder
  struct stat folder_st {};
  bool exists = false;
  struct stat st {};    // when it exists, the file itself (not a link)
  int descriptor = -1;  // the open descriptor the name stands for (/dev/stdout), if one

  /// True when both lead to one file (a character device, such as /dev/null, is never
  /// one: it holds nothing), or both to one name not made yet.
  bool Is(const Destination& other) const;
};

/// The descriptor that a name stands for: /dev/stdin, /dev/stdout, /dev/stderr,
/// /dev/fd/N and /proc/self/fd/N, when that descriptor is open.
std::optional<int> DescriptorNamed(std::string_view name);

/// Walks `name` from the folder it starts in one component at a time, as the kernel would,
/// but follows a symbolic link in a sticky folder that anyone may write only where the
/// kernel's protected_symlinks rule would (the link is the folder owner's or the running
/// user's), whatever that setting is here: another user's link there could lead a run
/// to any file. Fills `d`; the error when the walk cannot end in a file or folder place.
FileError Locate(const char* name, Destination& d);

/// True when a new file may take the destination's name by a rename: in a sticky folder
/// only the file's owner, the folder's owner or root may replace it.
bool MayReplace(const Destination& d);

/// Gives the new file `to` what the earlier file `from` had: its owner where the system
/// lets it, else at least its group (as chgrp may), its permissions, its access list
/// and its other extended attributes. False when an access list or an attribute other
/// than a security label could not be copied: the new file would be open to others in a
/// way the earlier one was not, or closed to someone it was open to.
bool CopyRights(int from, int to, const struct stat& earlier);

/// A hidden name for a new file beside one named `base`: ".NAME.tarvik-XXXXXX", within
/// NAME_MAX, with a random suffix.
std::string HiddenName(std::string_view base);

/// A hidden new file beside the destination, ".NAME.tarvik-XXXXXX", locked for as long
/// as it is open, so that a later run can tell it from one in use, and made as
/// open(O_CREAT, 0666) makes a file there (the folder's default access list, or the
/// umask). -1 when it cannot be
/// made; `name` is then left as it was.
int MakeHiddenFile(const Destination& d, std::string& name);

/// Gives the unnamed new file `fd` the destination's name: a new name is linked at once;
/// an earlier file is replaced by a rename from a hidden name, the ending signals held off
/// in between (on the calling thread, the only one left) so that the hidden name is never
/// left. False when it could not.
bool PutInPlace(int fd, const Destination& d);

/// Removes the hidden new files in `d`'s folder that a run ended by SIGKILL (or a
/// power cut) left behind: only files of that pattern, owned by the running user, and
/// not locked by a run that is still writing them.
void RemoveLeftNewFiles(const Destination& d);
