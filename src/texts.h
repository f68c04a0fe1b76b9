// The texts of one build. Each program links one text set; the tests link both.
// A text with placeholders takes "%d" for a number and "%s" for a text, nothing else.
#pragma once

#include <array>
#include <string_view>

#include "date.h"

/// The code points of the bytes 0x80..0xFF of a single-byte code page.
using CodePageUpperHalf = std::array<char32_t, 128>;

struct Texts {
  std::string_view ProgramName;
  unsigned CodePage;                   // of the texts and the report: 866 or 437
  const CodePageUpperHalf* UpperHalf;  // its bytes 0x80..0xFF

  MonthNameList MonthNames;

  // Report (code page 866 bytes in both builds).
  std::string_view Header;         // seven lines of 70 characters, each with its newline
  std::string_view PagePrompt;     // console, "%d": the page number
  std::string_view PersonHeading;  // "%s %d-%d-%d %d %d": surname, birth date, hour, minute
  // The header legend's texts of strengths 1 to 3, without marker and trailing punctuation.
  std::array<std::string_view, 3> Legend;

  // Grid and page.
  std::string_view WeekdayInitials;  // seven characters, Monday first

  // Calendar (iCalendar) and page.
  std::string_view Language;             // "EN", "RU": of the calendar's PRODID, the page's lang
  std::string_view CalendarName;         // X-WR-CALNAME, the page's title
  std::string_view CalendarDescription;  // "%s %d": the birth, the strength
  std::string_view PersonCalendarName;   // "%s": the person, of their own calendar
  // --each-person's index page: its columns and the line that says when it was made.
  std::string_view IndexCalendar;
  std::string_view IndexSubscribe;
  std::string_view IndexMonths;
  std::string_view IndexMade;  // "%s": the time

  // Workbook: the sheet of the critical days, then its columns' names, as CSV's header.
  std::string_view DaysSheet;
  std::string_view ColumnName;
  std::string_view ColumnBirth;
  std::string_view ColumnTarget;
  std::string_view ColumnDate;
  std::string_view ColumnStrength;

  // Console.
  std::string_view Usage;          // the usage lines, each with its newline
  std::string_view OptionsHelp;    // what --help adds to them; "%s": the formats' names
  std::string_view OrWord;         // before the last of a list of names: " or "
  std::string_view ErrorFormat;    // "%s": one of the texts below
  std::string_view UnknownOption;  // "%s": the option
  std::string_view InputNotOpened;
  std::string_view OutputNotOpened;
  std::string_view MalformedLine;
  std::string_view WrongTargetMonth;
  std::string_view BadDate;
  std::string_view BadTime;
  std::string_view CalendarRange;  // a target year past what a calendar's dates hold
  std::string_view ReadFailed;
  std::string_view WriteFailed;
  std::string_view EndOfInput;        // printed by itself, followed by a newline
  std::string_view BadValue;          // "%s %d %d": the option and its value, the range
  std::string_view OutputIsInput;     // after the program's name: why the run was refused
  std::string_view BadEpoch;          // SOURCE_DATE_EPOCH that a calendar cannot be stamped with
  std::string_view OutOfMemory;       // the whole line, written without allocating
  std::string_view BadMonthValue;     // "%s": --month with its value
  std::string_view BadDurationValue;  // "%s": --alarm with its value
  std::string_view OptionIsFor;       // "%s %s": an option, the options it needs
  std::string_view NoNameColumn;      // "%s": the columns a list of people has
  std::string_view NoBirthColumn;     // "%s": the same
  std::string_view NoColumns;         // those columns when it has none
  std::string_view NoPeople;          // "%s": no one read from a roster; the rows refused
  std::string_view OpenQuote;         // "%s": the line of a roster's quote that never closed
  std::string_view DateOrderUnknown;  // a roster whose dates read both day and month first
  // Standard error, after "tarvik1me: ".
  std::string_view HoldsRecords;      // why an existing file is not taken as an output
  std::string_view IsInputFile;       // why an output is refused: it is the input
  std::string_view IsReportFile;      // why the rejects file is refused: it is the report
  std::string_view SharedLink;        // why an output is refused: another user's link in /tmp
  std::string_view NotMadeHere;       // why a file in --each-person's folder is not replaced
  std::string_view ReportIsIn;        // "%s": the report's name, when none was given
  std::string_view TwoDigitYears;     // "%s %d %d": the roster, the years two digits stand for
  std::string_view RowAt;             // "%s %s %s": the roster, a row's line, what is wrong in it
  std::string_view RowWithoutName;    // what is wrong: the row has no name
  std::string_view RowWithoutBirth;   // no birth date
  std::string_view NotADate;          // "%s": the birth field
  std::string_view NotATime;          // "%s": the time field
  std::string_view AgainstDateOrder;  // "%s %s": a roster's date, the order of the others
  std::string_view NotUtf8;           // "%s %d": the roster, the code page its names are in
  std::string_view ReadAsWorkbook;    // "%s %s": the input, the workbook's input format
  std::string_view NotInThisBuild;    // "%s": the option the build lacks
  std::string_view NotAWorkbook;      // "%s %s": the input, the input format option
  std::string_view NoSuchSheet;       // "%s %s": the workbook, the --sheet value
  std::string_view SheetOfWorkbook;   // --sheet given for an input that is no workbook
  std::string_view UnreadCells;       // "%s": a workbook some of whose cells are not read
  std::string_view WorkbooksThrough;  // "%s": the library that reads workbooks
  std::string_view WorkbooksWrittenThrough;  // "%s": the library that writes them
  std::string_view TablesNotHeld;            // "%s": why the tables' blocks were not held
  std::string_view UnknownEncoding;          // "%s": the --input-encoding option
  std::string_view EncodingOfList;           // "%s": --input-encoding given with record lines
  std::string_view UnreadTimeColumn;         // "%s %s": the roster, a column that seems a time
  std::string_view ForHelp;                  // "%s": the program's name
  std::string_view NameValue;                // an option written without its "="
  std::string_view HelpHead;                 // --help: the whole command line, before OptionsHelp
  std::string_view FormatsHead;  // and after it: the formats, each on a line of its own,
  std::string_view ReportHelp;   // with these texts,
  std::string_view CsvHelp;
  std::string_view JsonLinesHelp;
  std::string_view CalendarHelp;
  std::string_view GridHelp;
  std::string_view HtmlHelp;
  std::string_view XlsxHelp;
  std::string_view HelpTail;  // and last, the manual
};

/// A text of the set as the program uses it: its member and the conversions it takes
/// ("sd": a text, then a number; "" for none, and then no '%' either).
struct TextMember {
  std::string_view Texts::*member;
  std::string_view placeholders;
};

/// Every text that --utf8 converts to UTF-8 (with the legend's three): all but the month
/// names and the weekday initials, which go into the charts and grids that are converted
/// whole, and the program's name and language, which are ASCII.
inline constexpr TextMember TextMembers[] = {
    {&Texts::Header, ""},
    {&Texts::PagePrompt, "d"},
    {&Texts::PersonHeading, "sddddd"},
    {&Texts::Usage, ""},
    {&Texts::OptionsHelp, "s"},
    {&Texts::OrWord, ""},
    {&Texts::ErrorFormat, "s"},
    {&Texts::UnknownOption, "s"},
    {&Texts::InputNotOpened, ""},
    {&Texts::OutputNotOpened, ""},
    {&Texts::MalformedLine, ""},
    {&Texts::WrongTargetMonth, ""},
    {&Texts::BadDate, ""},
    {&Texts::BadTime, ""},
    {&Texts::CalendarRange, ""},
    {&Texts::ReadFailed, ""},
    {&Texts::WriteFailed, ""},
    {&Texts::EndOfInput, ""},
    {&Texts::CalendarName, ""},
    {&Texts::CalendarDescription, "sd"},
    {&Texts::PersonCalendarName, "s"},
    {&Texts::IndexCalendar, ""},
    {&Texts::IndexSubscribe, ""},
    {&Texts::IndexMonths, ""},
    {&Texts::IndexMade, "s"},
    {&Texts::DaysSheet, ""},
    {&Texts::ColumnName, ""},
    {&Texts::ColumnBirth, ""},
    {&Texts::ColumnTarget, ""},
    {&Texts::ColumnDate, ""},
    {&Texts::ColumnStrength, ""},
    {&Texts::BadValue, "sdd"},
    {&Texts::OutputIsInput, ""},
    {&Texts::BadEpoch, ""},
    {&Texts::OutOfMemory, ""},
    {&Texts::BadMonthValue, "s"},
    {&Texts::BadDurationValue, "s"},
    {&Texts::OptionIsFor, "ss"},
    {&Texts::NoNameColumn, "s"},
    {&Texts::NoBirthColumn, "s"},
    {&Texts::NoColumns, ""},
    {&Texts::HoldsRecords, ""},
    {&Texts::IsInputFile, ""},
    {&Texts::IsReportFile, ""},
    {&Texts::SharedLink, ""},
    {&Texts::NotMadeHere, ""},
    {&Texts::ReportIsIn, "s"},
    {&Texts::TwoDigitYears, "sdd"},
    {&Texts::RowAt, "sss"},
    {&Texts::RowWithoutName, ""},
    {&Texts::RowWithoutBirth, ""},
    {&Texts::NotADate, "s"},
    {&Texts::NotATime, "s"},
    {&Texts::UnreadTimeColumn, "ss"},
    {&Texts::AgainstDateOrder, "ss"},
    {&Texts::NotUtf8, "sd"},
    {&Texts::ReadAsWorkbook, "ss"},
    {&Texts::NotInThisBuild, "s"},
    {&Texts::NotAWorkbook, "ss"},
    {&Texts::NoSuchSheet, "ss"},
    {&Texts::SheetOfWorkbook, ""},
    {&Texts::UnreadCells, "s"},
    {&Texts::WorkbooksThrough, "s"},
    {&Texts::WorkbooksWrittenThrough, "s"},
    {&Texts::TablesNotHeld, "s"},
    {&Texts::UnknownEncoding, "s"},
    {&Texts::EncodingOfList, "s"},
    {&Texts::DateOrderUnknown, ""},
    {&Texts::NoPeople, "s"},
    {&Texts::OpenQuote, "s"},
    {&Texts::ForHelp, "s"},
    {&Texts::NameValue, ""},
    {&Texts::HelpHead, ""},
    {&Texts::FormatsHead, ""},
    {&Texts::ReportHelp, ""},
    {&Texts::CsvHelp, ""},
    {&Texts::JsonLinesHelp, ""},
    {&Texts::CalendarHelp, ""},
    {&Texts::GridHelp, ""},
    {&Texts::HtmlHelp, ""},
    {&Texts::XlsxHelp, ""},
    {&Texts::HelpTail, ""},
};

extern const Texts EnglishTexts;
extern const Texts RussianTexts;
