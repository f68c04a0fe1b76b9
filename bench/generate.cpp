// Writes N valid records with varied targets, births and times: the input of the whole-run
// benchmark. The same N always gives the same file. With --roster, the same people as a
// spreadsheet's CSV: a header, then "Surname,YYYY-MM-DD,HH:MM" (no target month).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
  const bool roster = argc == 3 && std::string(argv[1]) == "--roster";
  if (argc != 2 && !roster) {
    std::fputs("usage: generate [--roster] <records>\n", stderr);
    return 2;
  }
  const char* const count = argv[argc - 1];
  char* end = nullptr;
  const long records = std::strtol(count, &end, 10);
  if (end == count || *end != '\0' || records < 0) {
    std::fprintf(stderr, "generate: the count of records must be a number, not %s\n", count);
    return 2;
  }
  if (roster) std::fputs("Name,Date of birth,Time\n", stdout);
  std::mt19937 random(1995);
  std::uniform_int_distribution<int> month(1, 12), day(1, 28), year(1900, 1999), span(1, 80),
      hour(0, 23), minute(0, 59), letter(0, 25);
  std::string line;
  for (long i = 0; i < records; ++i) {
    const int birth_year = year(random);
    const int target_month = month(random);
    const int target_year = birth_year + span(random);
    const int d = day(random), m = month(random), h = hour(random), mi = minute(random);
    std::string surname(1, static_cast<char>('A' + letter(random)));
    for (int k = 0; k < 7; ++k) surname += static_cast<char>('a' + letter(random));
    if (roster) {
      char birth[32];
      std::snprintf(birth, sizeof birth, ",%04d-%02d-%02d,%02d:%02d\n", birth_year, m, d, h, mi);
      line = surname + birth;
    } else {
      line = std::to_string(target_month) + "/" + std::to_string(target_year) + "," +
             std::to_string(d) + "/" + std::to_string(m) + "/" + std::to_string(birth_year) + "," +
             std::to_string(h) + ":" + std::to_string(mi) + "," + surname + "\n";
    }
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) break;
  }
  // A full disk or a closed pipe: the input would be short, and the benchmark wrong.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::perror("generate: write");
    return 1;
  }
  return 0;
}
