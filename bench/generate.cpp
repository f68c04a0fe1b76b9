// Writes N valid records with varied targets, births and times: the input of the whole-run
// benchmark. The same N always gives the same file.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: generate <records>\n", stderr);
    return 2;
  }
  char* end = nullptr;
  const long records = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || records < 0) {
    std::fprintf(stderr, "generate: the count of records must be a number, not %s\n", argv[1]);
    return 2;
  }
  std::mt19937 random(1995);
  std::uniform_int_distribution<int> month(1, 12), day(1, 28), year(1900, 1999), span(1, 80),
      hour(0, 23), minute(0, 59), letter(0, 25);
  std::string line;
  for (long i = 0; i < records; ++i) {
    const int birth_year = year(random);
    line = std::to_string(month(random)) + "/" + std::to_string(birth_year + span(random)) + "," +
           std::to_string(day(random)) + "/" + std::to_string(month(random)) + "/" +
           std::to_string(birth_year) + "," + std::to_string(hour(random)) + ":" +
           std::to_string(minute(random)) + ",";
    line += static_cast<char>('A' + letter(random));
    for (int k = 0; k < 7; ++k) line += static_cast<char>('a' + letter(random));
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) break;
  }
  // A full disk or a closed pipe: the input would be short, and the benchmark wrong.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::perror("generate: write");
    return 1;
  }
  return 0;
}
