// Russian text set, in code page 866.
#include "text_set.h"
#include "texts.h"

using text_set::operator""_cp866;

namespace {

// The source spells these texts in UTF-8, where a Cyrillic letter takes two bytes and a block
// three; the suffix makes one byte of code page 866 from each while compiling. Here the size in
// bytes is therefore the number of characters: "███" is three bytes of 0xDB, not nine bytes. With
// auto the type comes from MakeHeader, so a reworded line needs no length kept by hand, and Header
// receives the exact size along with the address. The English set uses the same name for its
// header without a clash, because both stand in unnamed namespaces.
constexpr auto kHeader =
    text_set::MakeHeader(u8" КРИТИЧЕСКИЕ ДНИ "_cp866, u8"█   - будьте чуть осторожнее"_cp866,
                         u8"██  - день риска;"_cp866, u8"███ - день повышенного риска"_cp866);

// Adjacent literals are joined before the suffix applies, so the one suffix after the last piece
// of Usage or OptionsHelp converts the whole text. A plain literal with Cyrillic letters would
// compile but keep two bytes for each letter, which then read as two characters of the code page;
// ASCII texts such as ProgramName need no suffix. WeekdayInitials depends on this as well: its
// seven letters must be seven bytes for a day's number to find its letter. Legend repeats the
// wording of the header lines without their blocks, so a change of wording belongs in both places.
constexpr Texts kTexts = {
    .ProgramName = "tarvik1m",
    .CodePage = 866,
    .UpperHalf = &cp866::UpperHalf,
    .MonthNames = {u8"январь"_cp866, u8"февраль"_cp866, u8"март"_cp866, u8"апрель"_cp866,
                   u8"май"_cp866, u8"июнь"_cp866, u8"июль"_cp866, u8"август"_cp866,
                   u8"сентябрь"_cp866, u8"октябрь"_cp866, u8"ноябрь"_cp866, u8"декабрь"_cp866},
    .Header = {kHeader.data(), kHeader.size()},
    .PagePrompt = u8"Для вывода страницы %d нажмите пробел\n"_cp866,
    .PersonHeading = u8"▄ %s рожден(а) %d-%d-%d в %dч. %dмин.\n"_cp866,
    .Legend = {u8"будьте чуть осторожнее"_cp866, u8"день риска"_cp866,
               u8"день повышенного риска"_cp866},
    .WeekdayInitials = u8"ПВСЧПСВ"_cp866,
    .Language = "RU",
    .CalendarName = u8"Критические дни"_cp866,
    .CalendarDescription = u8"Рожден(а) %s; критических циклов: %d из 3"_cp866,
    .PersonCalendarName = u8"Критические дни: %s"_cp866,
    .IndexCalendar = u8"календарь"_cp866,
    .IndexSubscribe = u8"подписаться"_cp866,
    .IndexMonths = u8"месяцы"_cp866,
    .IndexMade = u8"Сделано %s; календари обновляются раз в день"_cp866,
    .DaysSheet = u8"Дни"_cp866,
    .ColumnName = u8"фамилия"_cp866,
    .ColumnBirth = u8"рождение"_cp866,
    .ColumnTarget = u8"месяц"_cp866,
    .ColumnDate = u8"дата"_cp866,
    .ColumnStrength = u8"сила"_cp866,
    .Usage =
        u8"Расчет критических дней для указанного месяца\n"
        u8"Использование: tarvik1m <имя входного файла> [<имя выходного файла>]\n"
        u8"Формат строки: m/y,D/M/Y,H:M,Surname\n"
        u8"Где m/y - расчётный месяц\n"
        u8"    D/M/Y - дата рождения\n"
        u8"    H:M - время рождения\n"
        u8"    Surname - фамилия\n"_cp866,
    .OptionsHelp =
        u8"Параметры:\n"
        u8"    r (третий аргумент) - ждать пробела перед каждой страницей\n"
        u8"    --utf8    - консоль и отчёт в UTF-8\n"
        u8"    --codepage - консоль и отчёт в кодовой странице, в любом терминале\n"
        u8"    --format=ФОРМАТ - %s\n"
        u8"    --months=N - N расчётных месяцев от месяца каждой записи (1..1200)\n"
        u8"    --month=ГГГГ-ММ - расчётный месяц всех записей; now: этот месяц\n"
        u8"    --input-format=lines|csv|xlsx|ods - строки записей или список людей\n"
        u8"    --sheet=NAME|N - лист рабочей книги со списком (без него первый)\n"
        u8"    --date-order=dmy|mdy|ymd - порядок дат вида 3/12/1960 в списке людей\n"
        u8"    --input-encoding=NAME - кодировка списка (windows-1251...), иначе UTF-8\n"
        u8"    --color=WHEN - цвета сетки и графиков: auto, always или never\n"
        u8"    --each-person - с ics или html: ОТЧЁТ - папка, в ней файл на человека\n"
        u8"    --alarm=ДЛИТ - с ics: напоминание за ДЛИТ от начала каждого дня (-PT9H)\n"
        u8"    --quiet   - без эха и сообщений о каждой строке на консоли\n"
        u8"    --rejects=ФАЙЛ - отвергнутые строки в виде CSV в ФАЙЛ\n"
        u8"    --help    - эта справка\n"
        u8"    --version - версия программы\n"
        u8"    --        - все аргументы после него - имена файлов\n"
        u8"    -         - входной файл со стандартного ввода, отчёт на стандартный вывод\n"_cp866,
    .OrWord = u8" или "_cp866,
    .ErrorFormat = u8"Ошибка %s\n"_cp866,
    .UnknownOption = u8"неизвестный параметр %s"_cp866,
    .InputNotOpened = u8"открытия входного файла"_cp866,
    .OutputNotOpened = u8"открытия выходного файла"_cp866,
    .MalformedLine = u8"формата строки"_cp866,
    .WrongTargetMonth = u8"неправильный расчётный месяц"_cp866,
    .BadDate = u8"неправильная дата"_cp866,
    .BadTime = u8"неправильное время"_cp866,
    .CalendarRange = u8"расчётный год вне календаря"_cp866,
    .ReadFailed = u8"чтения входного файла"_cp866,
    .WriteFailed = u8"записи выходного файла"_cp866,
    .EndOfInput = u8"Входной файл исчерпан"_cp866,
    .BadValue = u8"неправильное значение %s (от %d до %d)"_cp866,
    .OutputIsInput = u8"стандартный вывод - это входной файл"_cp866,
    .BadEpoch = u8"SOURCE_DATE_EPOCH - не целое число секунд в годах от 1 до 9999"_cp866,
    .OutOfMemory = u8"Ошибка не хватает памяти\n"_cp866,
    .BadMonthValue = u8"неправильное значение %s (ГГГГ-ММ или now)"_cp866,
    .BadDurationValue =
        u8"неправильное значение %s (продолжительность, например -PT9H, P1D или -P1W)"_cp866,
    .OptionIsFor = u8"%s - только с %s"_cp866,
    .NoNameColumn = u8"нет столбца имени в списке людей (его столбцы: %s)"_cp866,
    .NoBirthColumn = u8"нет столбца даты рождения в списке людей (его столбцы: %s)"_cp866,
    .NoColumns = u8"нет"_cp866,
    .NoPeople = u8"из списка людей не прочитан ни один человек (отвергнуто строк: %s)"_cp866,
    .OpenQuote =
        u8"кавычка, открытая в строке %s списка людей, не закрывается: строки "
        u8"после неё стали бы одним полем"_cp866,
    .DateOrderUnknown =
        u8"даты рождения в списке людей читаются и с дня, и с месяца: "
        u8"укажите --date-order=dmy или --date-order=mdy"_cp866,
    .HoldsRecords = u8"содержит записи, так что похож на список людей; он оставлен как есть"_cp866,
    .IsInputFile = u8"это входной файл"_cp866,
    .IsReportFile = u8"это файл отчёта"_cp866,
    .SharedLink = u8"не следует по ссылке в общей папке"_cp866,
    .NotMadeHere =
        u8"сделан не этой программой и оставлен как есть: перенесите его или выберите другую папку"_cp866,
    .ReportIsIn = u8"отчёт в файле '%s'"_cp866,
    .TwoDigitYears = u8"'%s': двузначные годы прочитаны как годы от %d до %d"_cp866,
    .RowAt = u8"'%s' строка %s: %s"_cp866,
    .RowWithoutName = u8"нет имени"_cp866,
    .RowWithoutBirth = u8"нет даты рождения"_cp866,
    .NotADate = u8"\"%s\" - не дата (1960-03-12, 12.03.1960, 3/12/1960, 12 марта 1960)"_cp866,
    .NotATime = u8"\"%s\" - не время (14:30, 2:30 PM, 14:30:00)"_cp866,
    .AgainstDateOrder = u8"\"%s\" противоречит порядку дат списка (%s)"_cp866,
    .NotUtf8 =
        u8"'%s' не в UTF-8; прочитан в кодовой странице %d (укажите "
        u8"--input-encoding=...)"_cp866,
    .ReadAsWorkbook = u8"'%s' - рабочая книга: читается как --input-format=%s"_cp866,
    .NotInThisBuild = u8"%s нет в этой сборке"_cp866,
    .NotAWorkbook = u8"'%s' - не рабочая книга для %s или её лист пуст"_cp866,
    .NoSuchSheet = u8"в '%s' нет листа %s"_cp866,
    .SheetOfWorkbook = u8"--sheet - для рабочей книги (--input-format=xlsx или ods)"_cp866,
    .UnreadCells =
        u8"'%s': его ячейки времени здесь не читаются, они показаны как \"?\", "
        u8"а их строки отвергнуты (сохраните его как .xlsx или время текстом)"_cp866,
    .WorkbooksThrough = u8"читает рабочие книги .xlsx и .ods через %s"_cp866,
    .WorkbooksWrittenThrough = u8"пишет рабочие книги .xlsx через %s"_cp866,
    .TablesNotHeld = u8"блоки, собранные для таблиц по месяцам, не удалось записать: %s"_cp866,
    .UnknownEncoding = u8"неизвестная кодировка %s"_cp866,
    .EncodingOfList = u8"%s - для списка людей (--input-format=csv)"_cp866,
    .UnreadTimeColumn =
        u8"'%s': столбец \"%s\" не читается как время рождения (назовите его "
        u8"\"Время\" или \"Время рождения\")"_cp866,
    .ForHelp = u8"справка: %s --help"_cp866,
    .NameValue = u8"параметр со значением пишется --имя=значение, например --format=csv"_cp866,
    .HelpHead =
        u8"Расчет критических дней месяца для списка людей\n"
        u8"Использование: tarvik1m [параметры] <входной файл> [<файл отчёта> [r]]\n"
        u8"    <входной файл> - строки m/y,D/M/Y,H:M,Фамилия (расчётный месяц, дата и\n"
        u8"                     время рождения, фамилия) или список людей с\n"
        u8"                     --input-format=csv; - читает стандартный ввод\n"
        u8"    <файл отчёта>  - отчёт, out, если имя не указано; - - стандартный вывод\n"_cp866,
    .FormatsHead = u8"Форматы:\n"_cp866,
    .ReportHelp = u8"страницы диаграмм, как в MS-DOS (по умолчанию)"_cp866,
    .CsvHelp = u8"строка на каждый критический день, для электронных таблиц"_cp866,
    .JsonLinesHelp = u8"JSON Lines: объект на каждого человека и месяц"_cp866,
    .CalendarHelp = u8"события iCalendar, для программ-календарей"_cp866,
    .GridHelp = u8"таблица на каждый месяц, строка на каждого человека"_cp866,
    .HtmlHelp = u8"те же таблицы страницей для печати"_cp866,
    .XlsxHelp = u8"рабочая книга: лист с таблицей на каждый месяц и лист дней"_cp866,
    .HelpTail = u8"Полное руководство: man tarvik1m\n"_cp866,
};
// The check sees the texts after their conversion, which leaves the placeholders alone because
// they are ASCII. Russian word order may invite moving a placeholder, but the arguments arrive in
// the same order whichever set is in use. NoSuchSheet, for example, names the workbook first and
// the sheet second, as the English text does. Both are %s, so comparing kinds of placeholders
// cannot tell them apart, and their order has to be kept by hand. In BadValue the text comes
// first, then the lower and the upper limit.
static_assert(text_set::EveryTextTakesItsPlaceholders(kTexts));

}  // namespace

// The bytes of this set have a meaning only together with its UpperHalf table: 0xA4 is the letter
// "д" in code page 866 but "ñ" in 437. Utf8Texts relies on that pairing. It builds its encoder
// from the table the set points to, then converts a copy, in which "д" becomes 0xD0 0xB4, while
// this object stays in the code page. A set that has been converted must not go through Utf8Texts
// again, since the encoder would take each byte of the UTF-8 for a character of its own and
// lengthen the text once more.
const Texts RussianTexts = kTexts;
