// --each-person: the people of a run with the target months of their blocks, and the
// folder that gets a file for each of them, the team's file, an index page of links and
// the list of the files that the program made there (so that it removes only those).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "format.h"
#include "platform.h"
#include "texts.h"

/// A person's file's name before its extension, made from their name (UTF-8): letters,
/// marks and digits of any script kept, composed (NFC); every run of anything else one
/// '-', none at either end; at most 64 characters. Empty where nothing is left.
std::string SafeFileBase(std::string_view name);

/// True where the build reads Unicode's categories and case (utf8proc): else a name keeps
/// every character past ASCII as it is, and only ASCII's case is folded.
bool NamesKnowUnicode();

/// The name that another file's name must differ from, case folded: on a file system
/// that does not tell case apart, "Smith.ics" and "smith.ics" are one file.
std::string FoldedName(std::string_view file_name);

/// The file that lists what the program made in the folder.
inline constexpr std::string_view ManifestName = ".tarvik-files";

/// The people of a run, in the order they first came, each with their blocks' target
/// months. A person is a name with a birth: the same on two lines is one person.
class PeopleList {
 public:
  struct Month {
    int16_t month, year;
    uint64_t repeat;  // the block's place.repeat, which its UID carries
  };
  struct Entry {
    std::size_t name_at, name_size;  // in names_
    Date birth;
    Time birthtime;
    bool time_known;
    uint64_t key;       // a fingerprint of the name and the birth
    uint64_t date_key;  // of the name and the birth date: a mended time keeps it
    std::vector<Month> months;
  };

  void Add(const Person& person, uint64_t repeat);
  const std::vector<Entry>& entries() const { return entries_; }
  std::string_view NameOf(const Entry& entry) const {
    return std::string_view(names_).substr(entry.name_at, entry.name_size);
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const;
  };
  std::string names_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
  std::string key_;  // room for a lookup's key
};

/// What --each-person writes and why it could not.
enum class FolderProblem {
  kNone,
  kNotMadeHere,  // a file of a name it would take was not made by the program
  kWriteFailed,  // a write or a removal failed
};

/// The folder's files, made from a run's people once its team file is written.
class PersonFolder {
 public:
  /// `make` makes the format with a calendar stamp; `texts` are in UTF-8; `extension` is
  /// the format's name; `stamp` the run's.
  PersonFolder(OutputFolder& folder, const Texts& texts, std::string_view extension, int64_t stamp,
               std::function<std::unique_ptr<BlockFormat>(int64_t)> make);
  ~PersonFolder();

  /// The team file's name: "team.ics".
  const std::string& team_name() const { return team_; }
  /// Before the run: reads the list of what the program made here; kNotMadeHere where
  /// the team file or the index is there but not of its making.
  FolderProblem Begin();
  /// After the run: each person's file's name; kNotMadeHere where a file that the program
  /// did not make has one.
  FolderProblem Prepare(const PeopleList& people);
  /// A file for each person (those unchanged left as they are), on up to `threads`
  /// threads, the index, the list, and the files of those no longer listed removed.
  FolderProblem Write(const PeopleList& people, unsigned threads);
  /// The file a problem is about.
  const std::string& problem_file() const { return problem_file_; }
  /// Why the problem file could not be written: the system's error number.
  int error() const { return error_; }

 private:
  struct Made {
    std::string file;
    int64_t stamp;
    uint64_t key, date_key;  // of its person, as PeopleList::Entry has them
  };
  void AssignNames(const PeopleList& people);
  bool Claim(std::string name);
  bool MadeHere(std::string_view file) const;
  const Made* EarlierOf(uint64_t key) const;
  const Made* EarlierOfDate(uint64_t date_key) const;
  FolderProblem CheckNew(const PeopleList& people);
  FolderProblem Failed(std::string_view file, int error);
  struct Writer;
  FolderProblem WritePeople(const PeopleList& people, unsigned threads);
  /// Writes `bytes` as `file` unless it holds them already; 0 or the error.
  int Put(const std::string& file, std::string_view bytes);
  int WritePerson(Writer& writer, const PeopleList& people, std::size_t index);
  void RenderPerson(OutputBuffer& out, const PeopleList& people, const PeopleList::Entry& entry,
                    const BlockFormat& format) const;
  const BlockFormat& FormatFor(Writer& writer, int64_t stamp) const;
  std::string Index(const PeopleList& people) const;
  std::string ManifestText(bool with_earlier) const;

  OutputFolder& folder_;
  const Texts& texts_;
  std::string extension_;
  int64_t stamp_;
  std::function<std::unique_ptr<BlockFormat>(int64_t)> make_;
  std::string team_;
  std::vector<Made> earlier_;  // as the list read at the start has them
  std::unordered_map<std::string_view, std::size_t> earlier_files_;  // in earlier_, by file
  std::unordered_map<uint64_t, std::size_t> earlier_keys_;           // and by person
  std::unordered_map<uint64_t, std::size_t> earlier_dates_;          // and by name and date
  std::vector<Made> made_;                 // each person's file, in the people's order
  std::vector<bool> absent_;               // and whether no file had that name before
  std::unordered_set<std::string> taken_;  // folded names given out
  std::string problem_file_;
  int error_ = 0;
};
