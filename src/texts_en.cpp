// English text set.
#include "text_set.h"
#include "texts.h"
#include "utf8.h"

using text_set::operator""_cp866;

namespace {

// The block characters can carry the code page 866 suffix although this set uses code page 437,
// because both pages give bytes 0xB0 to 0xDF the same characters: the full block is 0xDB in
// either. The remaining characters are ASCII. Elsewhere the two pages can differ, so an accented
// letter added through the suffix might come out as another character. The constant has to stand
// before kTexts and keep static storage, since Header holds just its address and size. After the
// title come the lines for one, two and three blocks, in that order.
constexpr auto kHeader =
    text_set::MakeHeader(u8" CRITICAL   DAYS "_cp866, u8"█   - be more carefull"_cp866,
                         u8"██  - day of a risk"_cp866, u8"███ - day of a high risk"_cp866);

// Designated initialisers must follow the order in which Texts declares its members, and a member
// left out takes its default value without an error. In MonthNames a dropped comma would join two
// names and leave the last month empty. CodePage and UpperHalf describe the same page and change
// together; UpperHalf stores an address, which is a constant here even though the table is defined
// in another source file. The program name is also spelled out in Usage, HelpHead and HelpTail, so
// a new name has to go there too. WeekdayInitials has one byte for a day, from Monday on.
constexpr Texts kTexts = {
    .ProgramName = "tarvik1me",
    .CodePage = 437,
    .UpperHalf = &Cp437UpperHalf,
    .MonthNames = {"january", "february", "march", "april", "may", "june", "july", "august",
                   "september", "october", "november", "december"},
    .Header = {kHeader.data(), kHeader.size()},
    .PagePrompt = "For output page %d press space bar\n",
    .PersonHeading = u8"▄ %s was born %d-%d-%d at %dh. %dmin.\n"_cp866,
    // The grid, the page and the calendar are for today's readers: no historical spelling.
    .Legend = {"be more careful", "a day of risk", "a day of high risk"},
    .WeekdayInitials = "MTWTFSS",
    .Language = "EN",
    .CalendarName = "Critical days",
    .CalendarDescription = "Born %s; critical cycles: %d of 3",
    .PersonCalendarName = "Critical days: %s",
    .IndexCalendar = "calendar",
    .IndexSubscribe = "subscribe",
    .IndexMonths = "months",
    .IndexMade = "Made %s; the calendars renew themselves once a day",
    .DaysSheet = "Days",
    .ColumnName = "surname",
    .ColumnBirth = "birth",
    .ColumnTarget = "target",
    .ColumnDate = "date",
    .ColumnStrength = "strength",
    .Usage =
        "Critical days calculation for pointed month\n"
        "Usage: tarvik1me <input file name> [<output file name>]\n"
        "File line format: m/y,D/M/Y,H:M,Surname\n"
        "Where m/y - taget month\n"
        "    D/M/Y - birth date\n"
        "    H:M - firth time\n"
        "    Surname - surname of a person\n",
    .OptionsHelp =
        "Options:\n"
        "    r (third argument) - wait for the space bar before every page\n"
        "    --utf8    - console and report in UTF-8\n"
        "    --codepage - console and report in the code page, on any terminal\n"
        "    --format=FORMAT - %s\n"
        "    --months=N - N target months from each record's on (1 to 1200)\n"
        "    --month=YYYY-MM - the target month of every record; now: this month\n"
        "    --input-format=lines|csv|xlsx|ods - record lines, or a list of people\n"
        "    --sheet=NAME|N - the workbook's sheet of people (the first unless given)\n"
        "    --date-order=dmy|mdy|ymd - the order of a list's dates such as 3/12/1960\n"
        "    --input-encoding=NAME - the list's encoding (windows-1252...), else UTF-8\n"
        "    --color=WHEN - colours of the grid and the charts: auto, always or never\n"
        "    --each-person - with ics or html: the report is a folder, a file a person\n"
        "    --alarm=DURATION - with ics: a reminder DURATION from each day (-PT9H)\n"
        "    --quiet   - no echo and no message for each line on the console\n"
        "    --rejects=FILE - the rejected lines as CSV in FILE\n"
        "    --help    - this text\n"
        "    --version - the program's version\n"
        "    --        - every argument after it is a file name\n"
        "    -         - the input from standard input, the report to standard output\n",
    .OrWord = " or ",
    .ErrorFormat = "Error %s\n",
    .UnknownOption = "unknown option %s",
    .InputNotOpened = "open input file",
    .OutputNotOpened = "open output file",
    .MalformedLine = "format of a line",
    .WrongTargetMonth = "wrong target month",
    .BadDate = "vrong date",
    .BadTime = "vrong time",
    .CalendarRange = "target year out of calendar range",
    .ReadFailed = "read input file",
    .WriteFailed = "write output file",
    .EndOfInput = "End of input file",
    .BadValue = "bad value %s (%d to %d)",
    .OutputIsInput = "standard output is the input file",
    .BadEpoch = "SOURCE_DATE_EPOCH is not a whole number of seconds in the years 1 to 9999",
    .OutOfMemory = "Error out of memory\n",
    .BadMonthValue = "bad value %s (YYYY-MM or now)",
    .BadDurationValue = "bad value %s (a duration such as -PT9H, P1D or -P1W)",
    .OptionIsFor = "%s is for %s",
    .NoNameColumn = "no name column in the list of people (its columns: %s)",
    .NoBirthColumn = "no birth date column in the list of people (its columns: %s)",
    .NoColumns = "none",
    .NoPeople = "no person could be read from the list of people (rows refused: %s)",
    .OpenQuote =
        "the quote opened on line %s of the list of people does not close: the "
        "rows after it would be one field",
    .DateOrderUnknown =
        "the birth dates of the list of people read both day first and month "
        "first: give --date-order=dmy or --date-order=mdy",
    .HoldsRecords = "holds records, so it looks like a list of people; it is left as it is",
    .IsInputFile = "is the input file",
    .IsReportFile = "is the report file",
    .SharedLink = "refuses to follow a link in a shared folder",
    .NotMadeHere =
        "was not made by this program, so it is left as it is: move it, or choose another folder",
    .ReportIsIn = "the report is in '%s'",
    .TwoDigitYears = "'%s': two-digit years read as %d to %d",
    .RowAt = "'%s' line %s: %s",
    .RowWithoutName = "no name",
    .RowWithoutBirth = "no birth date",
    .NotADate = "\"%s\" is not a date (1960-03-12, 12.03.1960, 3/12/1960, 12 March 1960)",
    .NotATime = "\"%s\" is not a time (14:30, 2:30 PM, 14:30:00)",
    .AgainstDateOrder = "\"%s\" goes against the order of the list's dates (%s)",
    .NotUtf8 = "'%s' is not UTF-8; read as code page %d (give --input-encoding=...)",
    .ReadAsWorkbook = "'%s' is a workbook: read as --input-format=%s",
    .NotInThisBuild = "%s is not in this build",
    .NotAWorkbook = "'%s' is not a workbook that %s reads, or its sheet is empty",
    .NoSuchSheet = "'%s' has no sheet %s",
    .SheetOfWorkbook = "--sheet is for a workbook (--input-format=xlsx or ods)",
    .UnreadCells =
        "'%s': its time cells cannot be read here, shown as \"?\" and their rows "
        "refused (save it as .xlsx, or the times as text)",
    .WorkbooksThrough = "reads .xlsx and .ods workbooks through %s",
    .WorkbooksWrittenThrough = "writes .xlsx workbooks through %s",
    .TablesNotHeld = "the blocks held for the tables by month could not be written: %s",
    .UnknownEncoding = "unknown encoding %s",
    .EncodingOfList = "%s is for a list of people (--input-format=csv)",
    .UnreadTimeColumn =
        "'%s': the column \"%s\" is not read as the birth time (name it Time "
        "or Time of birth)",
    .ForHelp = "for help: %s --help",
    .NameValue = "an option with a value is written --name=value, as in --format=csv",
    .HelpHead =
        "Critical days of a month for a list of people\n"
        "Usage: tarvik1me [options] <input file> [<report file> [r]]\n"
        "    <input file>  - lines m/y,D/M/Y,H:M,Surname (the target month, the birth\n"
        "                    date and time, the surname), or a roster with\n"
        "                    --input-format=csv; - reads standard input\n"
        "    <report file> - the report, out when no name is given; - is standard output\n",
    .FormatsHead = "Formats:\n",
    .ReportHelp = "pages of charts, as on MS-DOS (the default)",
    .CsvHelp = "a row for every critical day, for spreadsheets",
    .JsonLinesHelp = "JSON Lines: an object for every person and month",
    .CalendarHelp = "iCalendar events, for calendar programs",
    .GridHelp = "a table for every month, a row for every person",
    .HtmlHelp = "the same tables as a page to print",
    .XlsxHelp = "a workbook: a sheet of the table for every month, and the days",
    .HelpTail = "The whole manual: man tarvik1me\n",
};
// Runs while compiling, so a text that fails the check stops the build instead of reaching a
// formatting call. Placeholders take their arguments by position: BadValue has %s and then two %d,
// so its caller hands over a text and two numbers in that order, and rewording must keep that
// sequence. The check reads kTexts because a constant expression may use a constexpr object;
// EnglishTexts is merely const and of class type, so it could not stand here.
static_assert(text_set::EveryTextTakesItsPlaceholders(kTexts));

}  // namespace

// The names in the unnamed namespace cannot be reached from other source files, so this copy is
// what they can link to, provided an extern declaration is visible here: a const object at
// namespace scope is otherwise local to its file. The copy is shallow. Its pointers and views
// refer to literals, to kHeader and to Cp437UpperHalf, which last as long as the program. The
// value is a constant, so it is in place before dynamic initialisation begins, and the constructor
// of a global object elsewhere may read it.
const Texts EnglishTexts = kTexts;
