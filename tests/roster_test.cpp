// The roster reader, and runs on a list of people as a spreadsheet writes it.
#include "roster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "batch.h"
#include "memory_platform.h"
#include "text_set.h"

namespace {

using text_set::operator""_cp866;

// What the reader makes of one row: a person, or nothing.
struct Person {
  std::string name;
  // Expected values are written day first whatever order the CSV uses: 3/13/1960 read month first
  // becomes {13, 3, 1960}. Years stand in full, so a two-digit 60 is expected as 1960.
  int D, M, Y, H, Mi;
  // Rows that give a time can leave this out of their braces. A row without one is expected at
  // 12:00 with false here, which keeps it apart from a person really born at noon.
  bool time_known = true;
  // Compares all the fields, the time flag included.
  bool operator==(const Person&) const = default;
};
// The numbers are not padded, so five past seven prints as 7:5. That does no harm, as the expected
// and the actual side both go through this operator.
std::ostream& operator<<(std::ostream& out, const Person& p) {
  return out << p.name << " " << p.D << "/" << p.M << "/" << p.Y << " " << p.H << ":" << p.Mi
             << (p.time_known ? "" : " (time not known)");
}

// rows, texts and lines run in parallel: ReadAll adds one entry to each for every row it reads,
// malformed ones included, so one index names the same row in all three.
struct Rows {
  bool has_name = false, has_birth = false;
  // Starts as true and is set only once both columns are found, so it tells nothing when has_name
  // or has_birth is false.
  bool order_known = true;  // the dates told their order, or the option did
  std::string columns;
  std::vector<std::string> rows;  // each person as text, or "malformed"
  std::vector<std::string> texts;
  std::vector<int64_t> lines;
};

// Reads the whole of `csv`, handed out `chunk` bytes at a time.
// Two-digit years are read as in 2026. The source cannot start again (as a pipe).
// `recoder`: what converts the roster's encoding, where it is not UTF-8.
Rows ReadAll(const std::string& csv, std::size_t chunk = 1 << 20, const Texts& texts = EnglishTexts,
             std::optional<DateOrder> order = {}, Recoder* recoder = nullptr) {
  MemorySource source;
  source.data = csv;
  source.chunk = chunk;
  RosterReader reader(source, *texts.UpperHalf);
  // All the settings go in before Begin, which takes in the header: the converter must be there
  // before the first bytes are read.
  if (recoder) reader.DecodeWith(*recoder);
  reader.SetThisYear(2026);
  // Without this call the reader has to settle the order itself in FindDateOrder, from the header
  // or the dates.
  if (order) reader.SetDateOrder(*order);
  Rows out;
  // Begin is expected to succeed even on empty input or a header with no known column. Those cases
  // show in the two column flags, not as a failed read.
  EXPECT_TRUE(reader.Begin());
  out.has_name = reader.HasNameColumn();
  out.has_birth = reader.HasBirthColumn();
  out.columns = reader.ColumnsFound();
  // Stops before any row is read, so a list that lacks a column comes back with its column names
  // and empty vectors.
  if (!out.has_name || !out.has_birth) return out;
  // Must come before the first Read. It may have to look past thousands of rows for a telling
  // date, and as the source cannot start again, the reader has to keep what it passed over: Read
  // still begins at the first row.
  out.order_known = reader.FindDateOrder();
  if (!out.order_known) return out;
  for (;;) {
    // A fresh record for each row, so no field of one person can show up in the next.
    Record r;
    const RosterReader::Row row = reader.Read(r);
    if (row == RosterReader::Row::kEnd) break;
    std::ostringstream text;
    if (row == RosterReader::Row::kPerson) {
      // The fields are turned into text here, before the next Read moves the reader on to another
      // row.
      text << Person{std::string(r.surname), r.D, r.M, r.Y, r.H, r.Mi, r.time_known};
    } else {
      text << "malformed";
    }
    out.rows.push_back(text.str());
    // text() and line() speak of the row just read, so both are taken before the loop comes round
    // again.
    out.texts.emplace_back(reader.text());
    out.lines.push_back(reader.line());
  }
  // kEnd alone ends the loop. This also asks that the input was used up, so a reader that stops
  // early fails here and not only through a short list.
  EXPECT_TRUE(reader.eof());
  return out;
}

// Expected rows are built with the same operator that ReadAll prints with. They can then be
// compared as strings, stand in one vector beside "malformed", and be read plainly in a failure
// message.
std::string P(const Person& p) {
  std::ostringstream text;
  text << p;
  return text.str();
}

// UTF-16 as a test writes it from UTF-8 (its own small encoder): a byte-order mark, then
// each character's code units, the low or the high byte first.
std::string Utf16(const std::string& utf8, bool big_endian) {
  std::string out;
  // Appends one 16-bit unit as two bytes. The mark 0xFEFF comes out as FF FE with the low byte
  // first and as FE FF with the high byte first.
  const auto unit = [&](unsigned u) {
    const char low = static_cast<char>(u & 0xFF), high = static_cast<char>(u >> 8);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
  };
  unit(0xFEFF);
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The length comes from the lead byte: 0x41 is one byte, 0xC3 two, 0xE6 three, 0xF0 four. The
    // input must be whole, valid UTF-8, as the bytes that follow are taken without a check.
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 BC that leaves 3, and 3 << 6 | 0x3C gives 0xFC.
    unsigned code = n == 1 ? lead : lead & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k)
      code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    i += n;
    // Code points from 0x10000 up do not fit one unit and become a surrogate pair. U+1F600 less
    // 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
    if (code < 0x10000) {
      unit(code);
    } else {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// Excel's "Unicode text": UTF-16 with a byte-order mark, tab separated, CR LF.
TEST(RosterReader, ReadsUtf16AsItsUtf8) {
  // The names need a two-byte character and one outside the first 65,536, so the surrogate path is
  // used too. 13/3/1970 can only be day first, which settles the order, and its empty time field
  // covers the noon case.
  const std::string utf8 =
      "Name\tDate of birth\tTime\r\nM\xC3\xBCller\t1960-03-12\t14:30\r\n"
      "\xF0\x9F\x98\x80 Smile\t13/3/1970\t\r\n";
  const Rows expected = ReadAll(utf8);
  // Without this, a reader that found no rows in either form would pass the comparisons below.
  ASSERT_EQ(expected.rows.size(), 2u);
  for (const bool big_endian : {false, true}) {
    // At one byte a time the byte-order mark, each code unit and the surrogate pair are all cut
    // between reads, so the decoder has to carry its state over.
    for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}, std::size_t{4093}}) {
      SCOPED_TRACE(std::string(big_endian ? "big" : "little") + " endian, " +
                   std::to_string(chunk) + " bytes at a time");
      const Rows r = ReadAll(Utf16(utf8, big_endian), chunk);
      EXPECT_EQ(r.columns, expected.columns);
      EXPECT_EQ(r.rows, expected.rows);
      // The row's text is compared as well: it has to be the decoded UTF-8, not the bytes as they
      // stood in the file.
      EXPECT_EQ(r.texts, expected.texts);
    }
  }
}

// A roster in the encoding it is said to be in, through the system's converter: each name
// as its UTF-8, whole or a byte at a time (a character of two bytes cut between reads).
// A byte that is no character of the encoding is U+FFFD.
TEST(RosterReader, ReadsTheEncodingItIsToldThroughTheSystem) {
  // Windows knows its code pages of one byte a character, by their numbers.
  const struct {
    const char* encoding;
    const char* windows_encoding;  // nullptr: none there
    std::string bytes;             // the roster as that encoding writes it
    std::string name;              // its person's name in UTF-8
  } cases[] = {
      {"windows-1251", "cp1251", "\xC0\xED\xED\xE0 \xCA\xE0\xF0\xE5\xED\xE8\xED\xE0",
       "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 \xD0\x9A\xD0\xB0\xD1\x80\xD0\xB5\xD0\xBD\xD0\xB8"
       "\xD0\xBD\xD0\xB0"},
      {"CP1252", "windows-1252", "Jos\xE9 M\xFCller", "Jos\xC3\xA9 M\xC3\xBCller"},
      {"koi8-r", "cp20866", "\xE1\xCE\xCE\xC1", "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0"},
      {"SHIFT_JIS", nullptr, "\x97\x9B\x94\x92", "\xE6\x9D\x8E\xE7\x99\xBD"},
      {"windows-1252", nullptr, "A\x81", "A\xEF\xBF\xBD"},
  };
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  // A constant and not an #if round the loop, so both columns of the table are compiled on each
  // system.
  constexpr bool kWindows = false;
#endif
  for (const auto& c : cases) {
    // Head and tail are plain ASCII, which each of these encodings writes as the same bytes. Only
    // the name has to be given in encoded form.
    const std::string head = "Name;Birth date;Time\r\n";
    const std::string tail = ";12.03.1960;14:30\r\n";
    // The expected row comes from the same roster in UTF-8, read without a converter, so a
    // difference can only come from the decoding of the name.
    const Rows expected = ReadAll(head + c.name + tail);
    ASSERT_EQ(expected.rows.size(), 1u);
    const char* const encoding = kWindows ? c.windows_encoding : c.encoding;
    // Skips the encodings that have no Windows name in the table.
    if (!encoding) continue;
    for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}}) {
      SCOPED_TRACE(std::string(encoding) + ", " + std::to_string(chunk) + " bytes at a time");
      // Opened anew for each chunk size, so no half-read character is carried from one pass into
      // the next. It is owned here and outlives ReadAll, which takes only a plain pointer.
      const std::unique_ptr<Recoder> recoder = OpenRecoder(encoding);
      ASSERT_TRUE(recoder);
      const Rows r = ReadAll(head + c.bytes + tail, chunk, EnglishTexts, {}, recoder.get());
      EXPECT_EQ(r.rows, expected.rows);
    }
  }
  // An unknown name gives a null pointer, which a caller has to check before using the converter.
  EXPECT_FALSE(OpenRecoder("no-such-encoding"));
}

// The order of day and month in slash dates comes from the column: the first date with
// a number over 12 in either place, early or past the first buffer; a header that names
// it; the option; else the column is refused where a date reads both ways.
TEST(RosterReader, TheDatesTellTheirOrder) {
  std::string many;  // 5,000 dates that read both ways: 55 KB, past the first read
  for (int i = 0; i < 5000; ++i) many += "C,1/2/1970\n";
  // The same text, 1/2/1970, under both orders: 1 February when the day comes first, 2 January
  // when the month does. The list has no time column, hence 12:00 and false.
  const std::string c_dmy = P({"C", 1, 2, 1970, 12, 0, false});
  const std::string c_mdy = P({"C", 2, 1, 1970, 12, 0, false});
  // One telling row and the 5,000 that read both ways. 13/3/1960 comes first and makes all the
  // others day first.
  std::vector<std::string> early(5001, c_dmy);
  early.front() = P({"A", 13, 3, 1960, 12, 0, false});
  // Here the telling date, 3/13/1960, is the last row, yet the 5,000 before it must already come
  // out month first. This is what forces the reader to look ahead before it hands out any row.
  std::vector<std::string> late(5001, c_mdy);
  late.back() = P({"A", 13, 3, 1960, 12, 0, false});
  struct Case {
    const char* what;
    std::string csv;
    // Empty means that the reader must find the order by itself.
    std::optional<DateOrder> option;
    // Where this is false the expected rows are empty, as ReadAll stops before its first Read.
    bool known;
    std::vector<std::string> rows;
  };
  // Slashes and dashes with the year last are refused when all dates stay open, as with 3/12/1960;
  // 4/4/1960 passes, being the same both ways. Dots fall back to day first. Once the order is set
  // it holds for the rows that go against it: after 13/3/1960, 3/13/1960 is day 3 of month 13.
  // With this year at 2026, a year of 26 is 2026, 27 is 1927 and 00 is 2000.
  const Case cases[] = {
      {"evidence first: day first",
       std::string("name,birth\nA,13/3/1960\n").append(many),
       {},
       true,
       early},
      {"evidence last: month first",
       std::string("name,birth\n").append(many).append("A,3/13/1960\n"),
       {},
       true,
       late},
      {"no evidence: refused", "name,birth\nA,3/12/1960\n", {}, false, {}},
      {"no evidence, the option",
       "name,birth\nA,3/12/1960\n",
       DateOrder::kMonthDayYear,
       true,
       {P({"A", 12, 3, 1960, 12, 0, false})}},
      {"no evidence, the header's hint",
       "name,Date of birth (MM/DD/YYYY)\nA,3/12/1960\n",
       {},
       true,
       {P({"A", 12, 3, 1960, 12, 0, false})}},
      {"the header's hint, day first",
       "name,DOB (dd/mm/yy)\nA,3/12/60\n",
       {},
       true,
       {P({"A", 3, 12, 1960, 12, 0, false})}},
      {"every date the same both ways",
       "name,birth\nA,4/4/1960\nB,7/7/1970\n",
       {},
       true,
       {P({"A", 4, 4, 1960, 12, 0, false}), P({"B", 7, 7, 1970, 12, 0, false})}},
      {"a date against the order is left to the checks (month 13)",
       "name,birth\nA,13/3/1960\nB,3/13/1960\n",
       {},
       true,
       {P({"A", 13, 3, 1960, 12, 0, false}), P({"B", 3, 13, 1960, 12, 0, false})}},
      {"a dotted date that reads both ways tells nothing",
       "name,birth\nA,3.12.1960\nB,13/3/1960\n",
       {},
       true,
       {P({"A", 3, 12, 1960, 12, 0, false}), P({"B", 13, 3, 1960, 12, 0, false})}},
      {"dotted dates that all read both ways are day first, as dots have them",
       "name,birth\nA,03.12.1960\nB,5.6.70\n",
       {},
       true,
       {P({"A", 3, 12, 1960, 12, 0, false}), P({"B", 5, 6, 1970, 12, 0, false})}},
      {"dotted dates with a second number over 12: month first (Calc's M/D/Y in de-DE)",
       std::string("name,birth\nA,03.12.1960\n").append(many).append("B,12.31.1999\n"),
       {},
       true,
       [&] {
         // One row for A, 5,000 slash dates and one for B. The dotted 12.31.1999 at the end fixes
         // the order for the slash dates too: 03.12.1960 is 12 March and 1/2/1970 is 2 January.
         std::vector<std::string> rows(5002, c_mdy);
         rows.front() = P({"A", 12, 3, 1960, 12, 0, false});
         rows.back() = P({"B", 31, 12, 1999, 12, 0, false});
         return rows;
       }()},
      {"dashed dates with the year last are slash dates: day first, as the dates say",
       "name,birth\nA,12-03-1960\nB,31-12-1999\n",
       {},
       true,
       {P({"A", 12, 3, 1960, 12, 0, false}), P({"B", 31, 12, 1999, 12, 0, false})}},
      {"dashed dates after ISO ones: month first",
       "name,birth\nA,1960-03-12\nB,03-12-1960\nC,12-31-1999\n",
       {},
       true,
       {P({"A", 12, 3, 1960, 12, 0, false}), P({"B", 12, 3, 1960, 12, 0, false}),
        P({"C", 31, 12, 1999, 12, 0, false})}},
      {"dashed dates that read both ways: refused", "name,birth\nA,03-12-1960\n", {}, false, {}},
      {"a dotted date with the year first",
       "name,birth\nA,1960.03.12\n",
       {},
       true,
       {P({"A", 12, 3, 1960, 12, 0, false})}},
      {"two-digit years: this year and the 99 before it",
       "name,birth\nA,13/3/60\nB,1.1.26\nC,1.1.27\nD,31/12/00\n",
       {},
       true,
       {P({"A", 13, 3, 1960, 12, 0, false}), P({"B", 1, 1, 2026, 12, 0, false}),
        P({"C", 1, 1, 1927, 12, 0, false}), P({"D", 31, 12, 2000, 12, 0, false})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The way the bytes arrive must not change the answer. The repeated row is 11 bytes and 4093
    // is 372 times 11 plus 1, so the cut between full chunks moves one byte further into the row
    // each time.
    for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}, std::size_t{4093}}) {
      const Rows r = ReadAll(c.csv, chunk, EnglishTexts, c.option);
      EXPECT_EQ(r.order_known, c.known) << "read " << chunk << " bytes at a time";
      EXPECT_EQ(r.rows, c.rows) << "read " << chunk << " bytes at a time";
    }
  }
}

TEST(RosterReader, ReadsEachFormOfARow) {
  struct Case {
    const char* what;
    std::string csv;
    std::vector<std::string> rows;
  };
  // The person most cases spell in their own way; a case that expects this value differs from the
  // others only in how the row is written.
  const std::string smith = P({"Anna Smith", 12, 3, 1960, 14, 30});
  // The same person where the row gives no time.
  const std::string noon = P({"Anna Smith", 12, 3, 1960, 12, 0, false});
  // A row that has the right form but impossible values is still a person: 30 February and 25:00
  // come through as they stand, and 13:00 PM becomes hour 99, for the later checks to refuse.
  // "malformed" is for rows whose form cannot be read, such as 1430 without a colon. On the
  // 12-hour clock 12:05 am is 0:05 and 12:00 p.m. stays 12:00. A row with only blank fields is
  // skipped, while "X,," is malformed.
  const Case cases[] = {
      {"ISO date, time column", "name,birth,time\nAnna Smith,1960-03-12,14:30\n", {smith}},
      {"dotted date", "name,birth,time\nAnna Smith,12.03.1960,14:30\n", {smith}},
      {"one-digit day and month", "name,birth,time\nAnna Smith,12.3.1960,14:30\n", {smith}},
      {"day first, as the dates say",
       "name,birth,time\nAnna Smith,12/3/1960,14:30\nX,13/1/1970,\n",
       {smith, P({"X", 13, 1, 1970, 12, 0, false})}},
      {"times as spreadsheets write them: seconds dropped, a 12-hour clock",
       "name,birth,time\nA,1960-03-12,14:30:00\nB,1960-03-12,02:30:00 PM\nC,1960-03-12,2:30 PM\n"
       "D,1960-03-12,12:05 am\nE,1960-03-12,12:00 p.m.\nF,1960-03-12,7:5\n"
       "G,1960-03-12 14:30:59,\nH,12.03.60 14:30,\nI,1960-03-12,13:00 PM\n"
       "J,1960-03-12,2:30 nachm.\nK,1960-03-12,8:05 vorm.\nL,1960-03-12,2:30 p. m.\n",
       {P({"A", 12, 3, 1960, 14, 30}), P({"B", 12, 3, 1960, 14, 30}), P({"C", 12, 3, 1960, 14, 30}),
        P({"D", 12, 3, 1960, 0, 5}), P({"E", 12, 3, 1960, 12, 0}), P({"F", 12, 3, 1960, 7, 5}),
        P({"G", 12, 3, 1960, 14, 30}), P({"H", 12, 3, 1960, 14, 30}), P({"I", 12, 3, 1960, 99, 0}),
        P({"J", 12, 3, 1960, 14, 30}), P({"K", 12, 3, 1960, 8, 5}), P({"L", 12, 3, 1960, 14, 30})}},
      {"month names in five languages, a weekday set aside",
       "name,birth\nA,Mar 12 1960\nB,\"Mar 12, 1960\"\nC,12 March 1960\nD,12-Mar-60\n"
       "E,\"Saturday, March 12, 1960\"\nF,12. März 1960\nG,12 mars 1960\n"
       "H,12 марта 1960 г.\nI,12 de marzo de 1960\nJ,12 March 1960 14:30\nK,1960-Mar-12\n",
       {P({"A", 12, 3, 1960, 12, 0, false}), P({"B", 12, 3, 1960, 12, 0, false}),
        P({"C", 12, 3, 1960, 12, 0, false}), P({"D", 12, 3, 1960, 12, 0, false}),
        P({"E", 12, 3, 1960, 12, 0, false}), P({"F", 12, 3, 1960, 12, 0, false}),
        P({"G", 12, 3, 1960, 12, 0, false}), P({"H", 12, 3, 1960, 12, 0, false}),
        P({"I", 12, 3, 1960, 12, 0, false}), P({"J", 12, 3, 1960, 14, 30}),
        P({"K", 12, 3, 1960, 12, 0, false})}},
      {"a title and a note above the header",
       "Team list 2026,,\n\nKept by HR; do not sort,,\nName,Birth,Time\nAnna "
       "Smith,1960-03-12,14:30\n",
       {smith}},
      {"first and last name, joined",
       "First name,Last name,Date of birth,Time of birth\nAnna,Smith,1960-03-12,14:30\n",
       {smith}},
      {"German",
       "Vorname;Nachname;Geburtsdatum;Geburtszeit\nAnna;Smith;12.03.1960;14:30\n",
       {smith}},
      {"French",
       "Prénom;Nom;Date de naissance;Heure de naissance\nAnna;Smith;12.03.1960;14:30\n",
       {smith}},
      {"Spanish", "Nombre;Apellido;Fecha de nacimiento\nAnna;Smith;1960-03-12T14:30\n", {smith}},
      {"Russian",
       "Имя;Фамилия;Дата рождения;Время рождения\nAnna;Smith;12.03.1960;14:30\n",
       {smith}},
      {"a last name alone",
       "Surname,Birthday\nSmith,1960-03-12T14:30\n",
       {P({"Smith", 12, 3, 1960, 14, 30})}},
      {"a whole name before its parts",
       "Surname,Name,DOB\nSmith,Anna Smith,1960-03-12T14:30\n",
       {smith}},
      {"a CR alone ends a row (old Mac)",
       "name,birth,time\rAnna Smith,1960-03-12,14:30\rX,1970-01-13,\r",
       {smith, P({"X", 13, 1, 1970, 12, 0, false})}},
      {"a two-digit year, dotted", "name,birth,time\nAnna Smith,12.03.60,14:30\n", {smith}},
      {"the year first, with slashes", "name,birth,time\nAnna Smith,1960/3/12,14:30\n", {smith}},
      {"time in the birth, T", "name,birth\nAnna Smith,1960-03-12T14:30\n", {smith}},
      {"time in the birth, space", "name,birth\nAnna Smith,1960-03-12 14:30\n", {smith}},
      {"H:MM",
       "name,birth,time\nAnna Smith,1960-03-12,9:05\n",
       {P({"Anna Smith", 12, 3, 1960, 9, 5})}},
      {"empty time: noon", "name,birth,time\nAnna Smith,1960-03-12,\n", {noon}},
      {"no time column: noon", "name,birth\nAnna Smith,1960-03-12\n", {noon}},
      {"spaces around fields", "name , birth\n  Anna Smith  , 1960-03-12 \n", {noon}},
      {"semicolons, CR LF", "Name;Birth;Time\r\nAnna Smith;1960-03-12;14:30\r\n", {smith}},
      {"tabs", "name\tbirth\ttime\nAnna Smith\t1960-03-12\t14:30\n", {smith}},
      {"byte-order mark", "\xEF\xBB\xBFname,birth,time\nAnna Smith,1960-03-12,14:30\n", {smith}},
      {"no line end at the end", "name,birth,time\nAnna Smith,1960-03-12,14:30", {smith}},
      {"columns in any order, others ignored",
       "email,Time,Date of Birth,id,Full Name\nx@y,14:30,1960-03-12,7,Anna Smith\n",
       {smith}},
      {"the first of two name columns",
       "Name,Surname,birth\nAnna Smith,Smith,1960-03-12T14:30\n",
       {smith}},
      {"Cyrillic header, any case",
       "ФИО;Дата рождения;ВРЕМЯ\nAnna Smith;12.03.1960;14:30\n",
       {smith}},
      {"underscores as spaces",
       "full_name,birth_date,birth_time\nAnna Smith,1960-03-12,14:30\n",
       {smith}},
      {"separator and quotes inside quotes",
       "name,birth\n\"Smith, \"\"Anna\"\"\",1960-03-12T14:30\n",
       {P({"Smith, \"Anna\"", 12, 3, 1960, 14, 30})}},
      {"quoted line break: one space", "name,birth\n\"Anna\r\nSmith\",1960-03-12T14:30\n", {smith}},
      {"a quote inside a plain field is a character",
       "name,birth\nO\"Brien,1960-03-12T14:30\n",
       {P({"O\"Brien", 12, 3, 1960, 14, 30})}},
      {"a formula guard dropped",
       "name,birth\n\"'=1+1\",1960-03-12T14:30\n",
       {P({"=1+1", 12, 3, 1960, 14, 30})}},
      {"an apostrophe kept elsewhere",
       "name,birth\nO'Brien,1960-03-12T14:30\n",
       {P({"O'Brien", 12, 3, 1960, 14, 30})}},
      {"blank rows skipped", "name,birth\n\n,\n  \nAnna Smith,1960-03-12T14:30\n,,\n", {smith}},
      {"out-of-range values left to the checks",
       "name,birth,time\nX,1960-02-30,25:00\n",
       {P({"X", 30, 2, 1960, 25, 0})}},
      {"malformed: each",
       "name,birth,time\nX,60-03-12,\nX,1960-3,\nX,12.03.960,\nX,1960-03-12,1430\n"
       "X,,\n,1960-03-12,\nX\nX,1960-03-12x,\nX,1960-03-12,14:3x\nX,123456/1/1,\n"
       "X,1960-03-12,2:30 PN\nX,1960-03-12,14:30:5\nX,12 Mars 1960 x\nX,12 Smarch 1960\n"
       "X,March 1960\n",
       std::vector<std::string>(15, "malformed")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Rows whole = ReadAll(c.csv);
    EXPECT_EQ(whole.rows, c.rows);
    // One byte a time cuts CR from LF, the two halves of a doubled quote, and the letters of the
    // Cyrillic headers and month names, so each of these states must last from one read to the
    // next.
    const Rows bytewise = ReadAll(c.csv, 1);
    EXPECT_EQ(bytewise.rows, c.rows) << "read a byte at a time";
  }
}

// The column list goes into the message a user sees, so its exact form is checked: each name in
// double quotes, joined by a comma and a space, and empty when there is no header.
TEST(RosterReader, FindsTheColumnsOrSaysWhatItFound) {
  struct Case {
    std::string csv;
    bool name, birth;
    std::string columns;
  };
  // "surname" alone is enough for a name column, but "when" is no birth date. The header "Name "
  // is matched and shown without its trailing space, and blank lines alone count as no header.
  const Case cases[] = {
      {"", false, false, ""},
      {"\n\n", false, false, ""},
      {"name,birth\n", true, true, "\"name\", \"birth\""},
      {"Wer;Wann\nA;1960-03-12\n", false, false, "\"Wer\", \"Wann\""},
      {"surname,when\n", true, false, "\"surname\", \"when\""},
      {"\"Birthday\",\"Name \"\n", true, true, "\"Birthday\", \"Name\""},
      // A header that is not UTF-8 is taken in the build's code page.
      {std::string(u8"Фамилия,Дата рождения\n"_cp866), true, true,
       "\"Фамилия\", \"Дата рождения\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    // The Russian texts matter for the last case: ReadAll gives the reader their UpperHalf table,
    // through which the header's code page bytes become the UTF-8 expected here.
    const Rows r = ReadAll(c.csv, 1 << 20, RussianTexts);
    EXPECT_EQ(r.has_name, c.name);
    EXPECT_EQ(r.has_birth, c.birth);
    EXPECT_EQ(r.columns, c.columns);
    // Holds for the one case with a data row too: without its columns ReadAll reads no row.
    EXPECT_TRUE(r.rows.empty());
  }
}

// Rows longer than a read, and than the buffer, each with its text and its first line.
TEST(RosterReader, KeepsEachRowsTextAndFirstLine) {
  const std::string long_name(70'000, 'n');
  // Counted in lines of the file: the header is 1, the quoted name covers 2 to 4, the blank line
  // is 5, the long row is 6 and the last row 7. That is why the expected first lines are 2, 6 and
  // 7.
  const std::string csv =
      "name,birth\n"
      "\"A\nB\nC\",1960-03-12T14:30\n"
      "\n" +
      long_name +
      ",1960-03-12T14:30\r\n"
      "bad,row\n";
  for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}, std::size_t{1}}) {
    SCOPED_TRACE(chunk);
    const Rows r = ReadAll(csv, chunk);
    // An ASSERT, as the lines below index into the vector.
    ASSERT_EQ(r.rows.size(), 3u);
    // The line breaks inside the quotes become single spaces in the name, while the row's text
    // keeps them.
    EXPECT_EQ(r.rows[0], P({"A B C", 12, 3, 1960, 14, 30}));
    EXPECT_EQ(r.rows[1], P({long_name, 12, 3, 1960, 14, 30}));
    EXPECT_EQ(r.rows[2], "malformed");
    // A row's text keeps its quotes and inner line breaks but not the line end, be it LF or CR LF.
    EXPECT_EQ(r.texts, (std::vector<std::string>{"\"A\nB\nC\",1960-03-12T14:30",
                                                 long_name + ",1960-03-12T14:30", "bad,row"}));
    EXPECT_EQ(r.lines, (std::vector<int64_t>{2, 6, 7}));
  }
}

TEST(RosterReader, BoundsARowAndItsName) {
  // Three times the limit, so the row is well past it however the reads fall.
  const std::string huge(3 * MaxTextBytes, 'n');
  const Rows r = ReadAll("name,birth\n1960-03-12T14:30," + huge + "\nA,1960-03-12T14:30\n");
  ASSERT_EQ(r.rows.size(), 2u);
  // The text is cut at exactly the limit, although the row has 17 bytes before the long field even
  // starts.
  EXPECT_EQ(r.texts[0].size(), MaxTextBytes);
  // The rest of the long row must be passed over up to its line end. Were it dropped midway, what
  // is left would come back as a row of its own and A would not be second.
  EXPECT_EQ(r.rows[1], P({"A", 12, 3, 1960, 14, 30}));
}

// --- Runs ---------------------------------------------------------------------------

struct Outcome {
  // The exit status and all that the run wrote, one string for each stream, so a test can also ask
  // that a stream stayed empty.
  int status;
  std::string console;
  std::string report;
  std::string errors;
  std::string rejects;
};

Outcome RunWith(const std::string& input, std::vector<const char*> args,
                const Texts& texts = EnglishTexts, std::size_t chunk = 1 << 20) {
  // A new platform for each call, so runs share no state and can be compared with each other. The
  // input comes from memory; "in" and "rep" only fill the places of the two file names.
  MemoryPlatform platform;
  platform.input.data = input;
  platform.input.chunk = chunk;
  // args is a copy, so the program name can be put in front here and callers list only what
  // follows it.
  args.insert(args.begin(), "tarvik1me");
  const int status = run(static_cast<int>(args.size()), args.data(), texts, platform);
  return {status, platform.console.bytes, platform.report.bytes, platform.errors.bytes,
          platform.rejects.bytes};
}

// Everyone's month as classic lines and as a roster: the roster gives the same output in
// every format. Names here have no spaces, so the lines can carry them.
TEST(RosterRun, GivesWhatTheSameLinesGive) {
  std::string lines;
  std::string roster = "Name;Date of birth;Time\r\n";
  for (int i = 0; i < 40; ++i) {
    // Days stop at 28, so each one exists in each month and no line is refused. For i = 30 this
    // gives 3/7/1960 at 6:30.
    const int d = 1 + i % 28, m = 1 + i % 12, y = 1930 + i, h = i % 24, mi = (i * 7) % 60;
    const std::string name = "P" + std::to_string(i);
    // Record lines carry the target month themselves, here July 2001; the roster gets the same
    // month from --month below.
    lines += "7/2001," + std::to_string(d) + "/" + std::to_string(m) + "/" + std::to_string(y) +
             "," + std::to_string(h) + ":" + std::to_string(mi) + "," + name + "\n";
    char iso[32];
    // Odd rows have an ISO date and an hour without padding, even rows a dotted date and a padded
    // hour. One list thus mixes both forms, and neither leaves the order of day and month open.
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d;%d:%02d", y, m, d, h, mi);
    char dotted[32];
    std::snprintf(dotted, sizeof dotted, "%02d.%02d.%04d;%02d:%02d", d, m, y, h, mi);
    roster += "\"" + name + "\";" + (i % 2 ? iso : dotted) + "\r\n";
  }
  for (const char* format : {"--format=report", "--format=csv", "--format=jsonl", "--format=ics",
                             "--format=grid", "--format=html"}) {
    SCOPED_TRACE(format);
    // The run on record lines is the yardstick: the roster has to match it byte for byte in each
    // format.
    const Outcome classic = RunWith(lines, {format, "in", "rep"});
    const Outcome from_roster =
        RunWith(roster, {"--input-format=csv", "--month=2001-07", format, "in", "rep"});
    EXPECT_EQ(from_roster.status, 0);
    EXPECT_EQ(from_roster.report, classic.report);
    // Three months, and the roster handed out five bytes at a time, so the small reads are tried
    // through a whole run as well.
    const Outcome months = RunWith(
        roster, {"--input-format=csv", "--month=2001-07", "--months=3", format, "in", "rep"},
        EnglishTexts, 5);
    EXPECT_EQ(months.report, RunWith(lines, {"--months=3", format, "in", "rep"}).report);
  }
}

// --month on record lines gives what the lines with that month written in give; each
// line's own month is still checked first.
TEST(RosterRun, OneMonthForAllLines) {
  std::string own, written_in;
  for (int i = 0; i < 30; ++i) {
    const std::string person = "," + std::to_string(1 + i % 28) + "/" + std::to_string(1 + i % 12) +
                               "/19" + std::to_string(40 + i) + ",10:20,S" + std::to_string(i) +
                               "\n";
    // The lines' own months all differ but are valid: i = 0 gives 1/1990 and i = 13 gives 2/2003.
    // Only the option can bring them all to February 1999.
    own += std::to_string(1 + i % 12) + "/" + std::to_string(1990 + i) + person;
    written_in += "2/1999" + person;
  }
  for (const char* format : {"--format=report", "--format=csv", "--format=jsonl", "--format=ics",
                             "--format=grid", "--format=html"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(RunWith(own, {"--month=1999-02", format, "in", "rep"}).report,
              RunWith(written_in, {format, "in", "rep"}).report);
  }
  // The first line falls on its own month 13, though the option would replace it. The second has a
  // valid month, but its birth in March 2001 is later than the January 2000 asked for.
  const Outcome checked = RunWith("13/1995,12/3/1960,14:30,Smith\n5/1995,12/3/2001,14:30,Late\n",
                                  {"--month=2000-01", "in", "rep"});
  // The console is compared byte for byte, so the messages must stay spelled exactly as the
  // program prints them.
  EXPECT_EQ(checked.console,
            "13/1995,12/3/1960,14:30,Smith\nError wrong target month\n"
            "5/1995,12/3/2001,14:30,Late\nError vrong date\nEnd of input file\n");
}

TEST(RosterRun, MonthOptionAndNow) {
  const std::string roster = "name,birth\nAnna Smith,1960-03-12T14:30\n";
  const Outcome now = RunWith(roster, {"--input-format=csv", "--format=csv", "in", "rep"});
  // With no --month, the roster is worked out for the month the platform reports, here December
  // 2025.
  EXPECT_NE(now.report.find(",2025-12,"), std::string::npos) << "the platform's month now";
  EXPECT_EQ(
      RunWith(roster, {"--input-format=csv", "--month=now", "--format=csv", "in", "rep"}).report,
      now.report);
  // A month over 12, a month left out, a letter among the digits, year 0, year 32768 and a word
  // that is not "now".
  for (const char* bad : {"--month=2025-13", "--month=2025", "--month=25-1x", "--month=0-05",
                          "--month=32768-01", "--month=nov"}) {
    SCOPED_TRACE(bad);
    // Given here without --input-format, so the value is checked for record lines as well.
    const Outcome o = RunWith(roster, {bad, "in", "rep"});
    EXPECT_EQ(o.status, 13);
    // Only the start is compared: more text may follow the message on the console.
    EXPECT_TRUE(
        o.console.starts_with(std::string("Error bad value ") + bad + " (YYYY-MM or now)\n"))
        << o.console;
  }
  MemoryPlatform platform;
  platform.input.data = roster;
  platform.month_now.reset();  // SOURCE_DATE_EPOCH set but malformed
  const char* argv[] = {"tarvik1me", "--input-format=csv", "in", "rep"};
  // With no current month to be had and none given, the run ends with an error and does not fall
  // back on some other month.
  EXPECT_EQ(run(4, argv, EnglishTexts, platform), 13);
  EXPECT_TRUE(platform.report.bytes.empty());
}

TEST(RosterRun, EchoesRowsAndRejectsThemByTheirFirstLine) {
  const std::string roster =
      "name,birth,time\n"
      "\"Anna\nSmith\",1960-03-12,14:30\n"
      "Bad Date,1960-02-30,\n"
      "Bad Time,1960-02-03,24:00\n"
      "Late,2030-01-01,\n"
      "No date,,\n";
  const Outcome o =
      RunWith(roster, {"--input-format=csv", "--month=1995-05", "--rejects=r.csv", "in", "rep"});
  EXPECT_EQ(o.status, 0);
  // Each row is echoed as it stood in the file, line break and quotes included, with its error
  // right below. 24:00 is refused as a time, and 2030 as a birth after the target month of May
  // 1995.
  EXPECT_EQ(o.console,
            "\"Anna\nSmith\",1960-03-12,14:30\n"
            "Bad Date,1960-02-30,\nError vrong date\n"
            "Bad Time,1960-02-03,24:00\nError vrong time\n"
            "Late,2030-01-01,\nError vrong date\n"
            "No date,,\nError format of a line\n"
            "End of input file\n");
  // The reject file is itself CSV with CR LF ends. These row texts contain commas, so each is
  // wrapped in quotes.
  EXPECT_EQ(o.rejects,
            "line,message,text\r\n"
            "4,Error vrong date,\"Bad Date,1960-02-30,\"\r\n"
            "5,Error vrong time,\"Bad Time,1960-02-03,24:00\"\r\n"
            "6,Error vrong date,\"Late,2030-01-01,\"\r\n"
            "7,Error format of a line,\"No date,,\"\r\n");
  // In the report the line break inside the name has become one space. The space after the hex
  // escape also matters to C++: a letter A placed directly there would be taken as one more hex
  // digit.
  EXPECT_NE(o.report.find("\xDC Anna Smith was born 12-3-1960 at 14h. 30min.\n"),
            std::string::npos);
}

TEST(RosterRun, AListThatGivesNoOneRightEndsTheRunWithNothingWritten) {
  struct Case {
    std::string csv;
    std::string message;
  };
  const Case cases[] = {
      {"Wer;Wann\nAnna;1960-03-12\n",
       "Error no name column in the list of people (its columns: \"Wer\", \"Wann\")\n"},
      {"name,when\n",
       "Error no birth date column in the list of people (its columns: "
       "\"name\", \"when\")\n"},
      {"", "Error no name column in the list of people (its columns: none)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    MemoryPlatform platform;
    platform.input.data = c.csv;
    // An earlier report is already in place, so the run has something to lose if it opened its
    // output before it had looked at the header.
    platform.has_existing = true;
    platform.existing = "an earlier report";
    const char* argv[] = {"tarvik1me", "--input-format=csv", "--rejects=r.csv", "in", "rep"};
    EXPECT_EQ(run(5, argv, EnglishTexts, platform), 13);
    EXPECT_EQ(platform.console.bytes, c.message);
    // Checks that the report was not even opened: opening it could already empty the old one.
    EXPECT_TRUE(platform.opened_report.empty()) << "no output is opened";
  }
  // A stray quote would take every row after it into one field: the run ends, naming
  // the line where it opened, and writes nothing; so does a quoted field past a MiB.
  std::string rows;
  // A thousand rows behind the stray quote, which a reader that accepted the open field would
  // silently lose.
  for (int i = 0; i < 1000; ++i) rows += "P" + std::to_string(i) + ",1960-03-12\n";
  for (const std::string& csv :
       {std::string("name,birth\nA,1960-03-12\n\"B,1960-03-12\n").append(rows),
        std::string("name,birth\nA,1960-03-12\n\"").append(std::string(2 << 20, 'x'))}) {
    // With --quiet the message that ends the run goes to standard error, hence errors and not
    // console below.
    const Outcome stray = RunWith(csv, {"--input-format=csv", "--quiet", "in", "rep"});
    EXPECT_EQ(stray.status, 13);
    EXPECT_EQ(stray.errors,
              "Error the quote opened on line 3 of the list of people does not close: the rows "
              "after it would be one field\n");
  }

  // No one read is no report either: a header alone, or every row refused.
  const Outcome header_only = RunWith("name,birth\n", {"--input-format=csv", "in", "rep"});
  // 65 and not 13: the list itself could be read, but no person came out of it.
  EXPECT_EQ(header_only.status, 65);
  EXPECT_EQ(header_only.console,
            "Error no person could be read from the list of people (rows refused: 0)\n");
  // Both kinds of refusal count: 30 February has a good form but a bad value, while "x" is no date
  // at all.
  const Outcome all_refused =
      RunWith("name,birth\nA,1960-02-30\nB,x\n", {"--input-format=csv", "--quiet", "in", "rep"});
  EXPECT_EQ(all_refused.status, 65);
  EXPECT_EQ(all_refused.errors,
            "Error no person could be read from the list of people (rows refused: 2)\n");
  // The Russian build words the message in its own code page, so the expected text is converted to
  // it.
  const Outcome russian = RunWith("x\n", {"--input-format=csv", "in", "rep"}, RussianTexts);
  EXPECT_EQ(russian.console,
            u8"Ошибка нет столбца имени в списке людей (его столбцы: \"x\")\n"_cp866);
}

TEST(RosterRun, QuietSaysOnlyWhatEndsTheRun) {
  const std::string input = "5/1995,12/3/1960,14:30,Smith\nbad\n5/1995,30/2/1960,14:30,X\n";
  const Outcome loud = RunWith(input, {"in", "rep"});
  // The refused lines are no longer echoed, so the reject file is where they can still be found.
  const Outcome quiet = RunWith(input, {"--quiet", "--rejects=r.csv", "in", "rep"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.console, "");
  EXPECT_EQ(quiet.errors, "");
  // Quiet changes what is said, not what is worked out: the report has to be the same.
  EXPECT_EQ(quiet.report, loud.report);
  EXPECT_EQ(quiet.rejects,
            "line,message,text\r\n2,Error format of a line,bad\r\n"
            "3,Error vrong date,\"5/1995,30/2/1960,14:30,X\"\r\n");
  MemoryPlatform platform;
  platform.input.data = input;
  // Makes the source fail partway through the first line. An error that ends the run must be heard
  // even under --quiet, and on standard error, as the console stays empty.
  platform.input.fail_at = 10;
  const char* argv[] = {"tarvik1me", "--quiet", "in", "rep"};
  EXPECT_EQ(run(3, argv, EnglishTexts, platform), 13);
  EXPECT_EQ(platform.errors.bytes, "Error read input file\n") << "on standard error";
  EXPECT_EQ(platform.console.bytes, "");
}

// The CSV format read back as a roster names the same people; a roster named as the
// report is refused, as a list of lines is, while the CSV format's own file is replaced.
// A refused row says on standard error which field was wrong, and how it may be written.
TEST(RosterRun, ARefusedRowSaysWhichFieldAndWhy) {
  const std::string roster =
      "Name,Birth,Time\nA,1960-03-12,2:30 PN\n,1960-03-12,\nB,,\nC,31 Smarch 1960,\n"
      "D,1960-03-12x,\nE,1960-03-12,14:30\nF,13/3/1960,\nG,3/13/1960,\n";
  const Outcome r = RunWith(roster, {"--input-format=csv", "--month=1995-05", "in", "rep"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors,
            "tarvik1me: 'in' line 2: \"2:30 PN\" is not a time (14:30, 2:30 PM, 14:30:00)\n"
            "tarvik1me: 'in' line 3: no name\n"
            "tarvik1me: 'in' line 4: no birth date\n"
            "tarvik1me: 'in' line 5: \"31 Smarch 1960\" is not a date (1960-03-12, 12.03.1960, "
            "3/12/1960, 12 March 1960)\n"
            "tarvik1me: 'in' line 6: \"1960-03-12x\" is not a date (1960-03-12, 12.03.1960, "
            "3/12/1960, 12 March 1960)\n"
            "tarvik1me: 'in' line 9: \"3/13/1960\" goes against the order of the list's dates "
            "(dmy)\n");
  // Eight data rows, six of them refused with a message line each, and the closing line make 15
  // line ends.
  EXPECT_EQ(std::count(r.console.begin(), r.console.end(), '\n'), 8 + 6 + 1)
      << "each row echoed, six refused, the end";
  EXPECT_NE(r.console.find("3/13/1960,\nError vrong date\n"), std::string::npos) << r.console;
  // --quiet also holds back these notes on single rows, though errors that end the run still go to
  // the same stream.
  const Outcome quiet =
      RunWith(roster, {"--input-format=csv", "--month=1995-05", "--quiet", "in", "rep"});
  EXPECT_EQ(quiet.errors, "") << "quiet: the rejects file tells";

  // A column that speaks of a time but is not the birth time's: said, as its people are
  // born at noon.
  const Outcome hour = RunWith("Name,Birth,Birth hour\nA,1960-03-12,14\n",
                               {"--input-format=csv", "--month=1995-05", "in", "rep"});
  EXPECT_EQ(hour.errors,
            "tarvik1me: 'in': the column \"Birth hour\" is not read as the birth time (name it "
            "Time or Time of birth)\n");
}

// A roster's UTF-8 names go into a report or grid in the code page in that code page, a
// character it lacks as '?'; with --utf8, as they are. Names in the code page stay so.
TEST(RosterRun, NamesAreWrittenInTheReportsCodePage) {
  const std::string roster =
      "name,birth\nM\xC3\xBCller,1960-03-12T14:30\n\xE6\x9D\x8E,1960-03-12T14:30\n"
      "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD,1960-03-12T14:30\n";
  const std::vector<const char*> args = {"--input-format=csv", "--month=1995-05", "in", "rep"};
  const struct {
    const Texts& texts;
    std::string lines;  // the same people as record lines in the build's code page
  } builds[] = {
      {EnglishTexts,
       "5/1995,12/3/1960,14:30,M\x81ller\n5/1995,12/3/1960,14:30,?\n"
       "5/1995,12/3/1960,14:30,????\n"},
      {RussianTexts,
       "5/1995,12/3/1960,14:30,M?ller\n5/1995,12/3/1960,14:30,?\n"
       "5/1995,12/3/1960,14:30,\x88\xA2\xA0\xAD\n"},
  };
  for (const auto& b : builds) {
    SCOPED_TRACE(b.texts.ProgramName);
    for (const char* format : {"--format=report", "--format=grid"}) {
      std::vector<const char*> with = args;
      // The format goes in front of a copy of the arguments, so args stays the same for the next
      // round.
      with.insert(with.begin(), format);
      std::vector<const char*> plain = {format, "in", "rep"};
      EXPECT_EQ(RunWith(roster, with, b.texts).report, RunWith(b.lines, plain, b.texts).report);
    }
    // A name that is not UTF-8 (a Windows code page's) is read in the build's, and said so
    // once.
    const Outcome not_utf8 =
        RunWith("name,birth\nM\xFCller,1960-03-12\nK\xF6hler,1960-03-12\n", args, b.texts);
    // Two names are not UTF-8 but only one line may be written, so a long list does not repeat the
    // notice for each person.
    EXPECT_EQ(std::count(not_utf8.errors.begin(), not_utf8.errors.end(), '\n'), 1)
        << not_utf8.errors;
    // The notice has to name the code page by its number, so a reader can tell how the names were
    // taken.
    EXPECT_NE(not_utf8.errors.find(std::to_string(b.texts.CodePage)), std::string::npos);
    std::vector<const char*> utf8 = args;
    utf8.insert(utf8.begin(), "--utf8");
    // Neither build's code page has this character, so finding its UTF-8 bytes shows that --utf8
    // leaves names unconverted.
    EXPECT_NE(RunWith(roster, utf8, b.texts).report.find("\xE6\x9D\x8E"), std::string::npos);
  }
}

// --input-encoding: the list read in that encoding, its people as their UTF-8's; a name
// the system does not know, or the option with record lines, ends the run before
// anything is written.
TEST(RosterRun, TakesTheEncodingItIsGiven) {
  const std::vector<const char*> args = {"--input-format=csv", "--month=1995-05", "--utf8", "in",
                                         "rep"};
  const Outcome utf8 =
      RunWith("name,birth\nJos\xC3\xA9,1960-03-12\n\xD0\x98\xD0\xB2,1960-03-12\n", args);
  // Shows that the arguments work without the encoding option, before a run that adds only that.
  ASSERT_EQ(utf8.status, 0);
  std::vector<const char*> with = args;
  with.insert(with.begin(), "--input-encoding=windows-1251");
  // The same two-person layout written in single bytes: 0xC8 0xE2 are the Cyrillic letters
  // expected below as D0 98 D0 B2.
  const Outcome cp1251 = RunWith("name,birth\nJos\xB3,1960-03-12\n\xC8\xE2,1960-03-12\n", with);
  EXPECT_EQ(cp1251.status, 0);
  // No notice about names that are not UTF-8, as the encoding was given and nothing had to be
  // assumed.
  EXPECT_EQ(cp1251.errors, "");
  EXPECT_NE(cp1251.report.find("\xD0\x98\xD0\xB2"), std::string::npos);
  EXPECT_NE(cp1251.report.find("Jos\xD1\x96"), std::string::npos);  // 0xB3 is U+0456 here

  // Two different refusals: a name the system does not know, with a roster, and a known one given
  // with record lines, where the option does not apply.
  for (const char* option : {"--input-encoding=no-such", "--input-encoding=cp1251"}) {
    SCOPED_TRACE(option);
    // Tells which of the two cases this is, and with it the arguments and the message to expect.
    const bool lines = std::string_view(option).ends_with("cp1251");
    const Outcome refused =
        RunWith("5/1995,12/3/1960,14:30,Smith\n",
                lines ? std::vector<const char*>{option, "in", "rep"}
                      : std::vector<const char*>{option, "--input-format=csv", "in", "rep"});
    EXPECT_EQ(refused.status, ExitUsageOrFile);
    EXPECT_EQ(refused.report, "");
    EXPECT_NE(refused.console.find(lines ? "is for a list of people" : "unknown encoding no-such"),
              std::string::npos)
        << refused.console;
  }
}

TEST(RosterRun, ReadsTheCsvFormatBackAndIsNeverOverwritten) {
  // Picked for the way through CSV and back: a name that starts like a formula, one with a letter
  // outside ASCII, and the times 0:05 and 23:59 near the ends of the day.
  const std::string people =
      "5/1995,12/3/1960,14:30,Smith\n5/1995,1/1/1970,0:05,=1+1\n5/1995,2/2/1980,23:59,"
      "M\xC3\xBCller\n";
  const Outcome csv = RunWith(people, {"--format=csv", "in", "rep"});
  const Outcome again =
      RunWith(csv.report, {"--input-format=csv", "--month=1995-05", "--quiet", "in", "rep"});
  // The same people in the report's code page (437: u with diaeresis is 0x81), as the
  // roster's UTF-8 names are written in it.
  std::string in_code_page = people;
  // Two UTF-8 bytes give way to one code page byte, so these record lines hold the name as the
  // report will write it.
  in_code_page.replace(in_code_page.find("\xC3\xBC"), 2, "\x81");
  const Outcome direct = RunWith(in_code_page, {"in", "rep"});
  // A row for each critical day, a person's rows together: each person once.
  EXPECT_EQ(again.status, 0);
  // The CSV has several rows for one person, yet the report has to be the one the original lines
  // give. Rows of the same person must therefore be folded into one.
  EXPECT_EQ(again.report, direct.report);
  // With the list doubled, each person's second set of rows comes after other people's. Folding
  // may only join rows that stand together; joining by name across the whole file would lose the
  // repeats.
  const Outcome twice = RunWith(people + people, {"--format=csv", "in", "rep"});
  EXPECT_EQ(RunWith(twice.report, {"--input-format=csv", "--month=1995-05", "--quiet", "in", "rep"})
                .report,
            RunWith(in_code_page + in_code_page, {"in", "rep"}).report)
      << "a person who comes twice in the list comes twice again";
  // Rosters count as someone's data and are refused in several shapes: plain, UTF-16, with CR line
  // ends, and with a title above the header. The program's own CSV output and its reject file may
  // be replaced, or a second run with the same arguments would fail.
  for (const auto& [existing, refused] :
       {std::pair<std::string, bool>{"Name;Birthday\nA;1960-03-12\n", true},
        {Utf16("Name\tBirthday\r\nA\t1960-03-12\r\n", false), true},
        {"Name;Birthday\rA;1960-03-12\r", true},
        {"Staff 2026\nName;Birthday\nA;1960-03-12\n", true},
        {csv.report, false},
        {"line,message,text\r\n", false}}) {
    SCOPED_TRACE(existing);
    MemoryPlatform platform;
    // The input here is plain record lines without --input-format, so the check on the existing
    // file does not depend on reading a roster.
    platform.input.data = people;
    platform.has_existing = true;
    platform.existing = existing;
    const char* argv[] = {"tarvik1me", "in", "rep"};
    EXPECT_EQ(run(3, argv, EnglishTexts, platform), refused ? 13 : 0);
  }
}

}  // namespace
