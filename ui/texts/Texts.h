// Every text the window program shows, in the one language it speaks. Each
// is fixed to the byte: tests and users' habits compare them whole. "%1" and
// "%2" are filled with QString::arg, which reads no placeholder in what it
// puts in, so file names holding "%1" stay as they are.
#pragma once

#include "Version.h"

namespace zintaro::texts {

// ---- The frame ----
inline constexpr char kProgramName[] = "Zintaro";
inline constexpr char kWindowTitle[] = "Zintaro " ZINTARO_VERSION;
inline constexpr char kSplitTab[] = "Разбить";
inline constexpr char kCutTab[] = "Вырезать";
inline constexpr char kJoinTab[] = "Соединить";
inline constexpr char kAboutTab[] = "Программа";
inline constexpr char kStayOnTop[] = "Поверх остальных окон";
inline constexpr char kNoFile[] = "Файл"; // a file label before a source is chosen
inline constexpr char kCopyright[] = "© 2026 Zintaro developers";
inline constexpr char kVersionLine[] = "Version " ZINTARO_VERSION;
inline constexpr char kEdition[] = "1st edition";
inline constexpr char kMemoryLine[] = "Memory available: 488 Kb ";

// ---- The shared file dialog ----
inline constexpr char kOpenFileTitle[] = "Открытие файла";
inline constexpr char kOpenTitle[] = "Открытие"; // adding to the join list
inline constexpr char kSaveFileTitle[] = "Сохранение файла";
inline constexpr char kSaveButton[] = "&Сохранить";
inline constexpr char kReadOnly[] = "Только чтение";
inline constexpr char kReplaceQuestion[] = "Файл «%1» уже существует.\nЗаменить его?"; // %1: the name without folder
inline constexpr char kAnyFile[] = "*.*"; // an output not yet named
inline constexpr char kBrowse[] = "...";

// ---- The boxes ----
inline constexpr char kErrorCaption[] = "Ошибка";
inline constexpr char kUnknownError[] = "Unknown error";

// ---- Long operations ----
inline constexpr char kSplitting[] = "Разбиение";
inline constexpr char kCutting[] = "Вырезание";
inline constexpr char kJoining[] = "Соединение";
inline constexpr char kStoppedTitle[] = "Работа остановлена";
inline constexpr char kStoppedWithOutput[] = "%1 остановлено. Недописанный файл удалён: %2."; // operation, output
inline constexpr char kBadOutputName[] = "Неправильное имя создаваемого файла";
inline constexpr char kCloseQuestion[] = "Идёт %1. Остановить его и закрыть окно?"; // the operation, lower case

// ---- The progress window ----
inline constexpr char kStop[] = "Остановить";
inline constexpr char kFilePrefix[] = "Файл: ";
inline constexpr char kAmount[] = "%1 из %2"; // done, total
inline constexpr char kSpeedPrefix[] = "Скорость: ";
inline constexpr char kLeftPrefix[] = "Осталось: ";
inline constexpr char kUnknownYet[] = "—";
inline constexpr char kStopping[] = ": остановка…"; // after the operation
inline constexpr char kBytesUnit[] = " байт";
inline constexpr char kKiBUnit[] = " Кб";
inline constexpr char kMiBUnit[] = " Мб";
inline constexpr char kGiBUnit[] = " Гб";
inline constexpr char kPerSecond[] = "/с";
inline constexpr char kSeconds[] = "%1 с";
inline constexpr char kMinutesSeconds[] = "%1 мин %2 с";
inline constexpr char kHoursMinutes[] = "%1 ч %2 мин";

// ---- Files named at the start ----
inline constexpr char kNotOpened[] = "Не открыты:\n";
inline constexpr char kNotOpenedCount[] = "\n… всего не открыто: %1";
inline constexpr char kNoSuchFile[] = " — нет такого файла";
inline constexpr char kIsFolder[] = " — это папка";
inline constexpr char kNotRegular[] = " — это не обычный файл";

// ---- The split page ----
inline constexpr char kByCount[] = "По кол-ву частей";
inline constexpr char kBySize[] = "По размеру частей";
inline constexpr char kBytes[] = "байт"; // the unit box's items
inline constexpr char kKiB[] = "Кб";
inline constexpr char kMiB[] = "Мб";
inline constexpr char kRestorer[] = "Восстановитель";
inline constexpr char kDeleteSource[] = "Удалить исходный";
inline constexpr char kAddText[] = "Добавить текст";
inline constexpr char kHashLabel[] = "#"; // the label box's items
inline constexpr char kPartLabel[] = "часть№";
inline constexpr char kFind[] = "Найти";
inline constexpr char kSplit[] = "Разбить";
inline constexpr char kSplitTooSmall[] = "Файл слишком мал для разбиения";
inline constexpr char kPartsTooLargeForFat[] = // the largest part in bytes, and in MiB rounded down
    "Части не поместятся: папка для них на диске FAT, где файл может быть не больше %1 байт. "
    "Задайте размер части не больше %2 Мб.";
inline constexpr char kSourceChanged[] = "Исходный файл изменился во время разбиения и поэтому не удалён";
inline constexpr char kSourceEmpty[] = "Исходный файл пуст: ни одной части не записано, и поэтому он не удалён";
inline constexpr char kSplitStoppedNoPart[] =
    "Разбиение остановлено. Ни одной части не готово, незаконченной части нет. Исходный файл не тронут.";
inline constexpr char kSplitStoppedParts[] = // completed, planned
    "Разбиение остановлено. Готово частей: %1 из %2, они остались на диске; "
    "незаконченной части нет. Исходный файл не тронут.";
inline constexpr char kSplitStoppedNumberedParts[] = // kept, planned, their numbers ("1-4, 6")
    "Разбиение остановлено. Готово частей: %1 из %2 (%3), они остались на диске; "
    "незаконченных частей нет. Исходный файл не тронут.";
inline constexpr char kRestorerNotWritten[] = " Восстановитель не записан.";
// Before a split into more parts than the window makes without asking; the
// count comes after a colon, so the words need no plural form for it.
inline constexpr char kManyPartsQuestion[] = "Будет создано частей: %1, по %2 байт. Разбить?"; // parts, part size

// ---- The cut page ----
inline constexpr char kCut[] = "Резать";
inline constexpr char kFixStart[] = "Фикс. начало";
inline constexpr char kNoCount[] = "0";
inline constexpr char kTooLargeToCut[] = "Файл слишком велик. Попробуйте разбить его на несколько частей";
inline constexpr char kCannotCut[] = "Невозможно резать";

// ---- The join page ----
inline constexpr char kAdd[] = "Добавить";
inline constexpr char kClear[] = "Очистить";
inline constexpr char kRemove[] = "Удалить";
inline constexpr char kByName[] = "По имени";
inline constexpr char kClearAll[] = "Очистить всё";
inline constexpr char kJoin[] = "Соединить";
inline constexpr char kJoiningStep[] = "Шаг 1 из 2: соединение частей";
inline constexpr char kCheckingStep[] = "Шаг 2 из 2: проверка по контрольным суммам";
inline constexpr char kEmptyList[] = "Список пуст: добавьте файлы для соединения кнопкой «Добавить»";
inline constexpr char kListOrder[] = // the list's name, its order
    "Файлы стоят не в том порядке, что в списке %1, и не соединены; порядок в списке: %2.";
inline constexpr char kOutputNotCompared[] =
    "Части совпали с контрольными суммами из списка. Соединённый файл не сравнивался: в списке он назван иначе.";
inline constexpr char kInputMismatch[] = // the input's name, its path
    "%1 не совпадает с контрольной суммой из списка: файл повреждён. Соединение не выполнено, ничего не записано.\n%2";
inline constexpr char kOutputMismatch[] = "Соединённый файл не совпадает с контрольной суммой из списка и удалён:\n";
inline constexpr char kSetLacksParts[] = // the missing parts' names
    "Нет частей набора: %1.";
inline constexpr char kJoinRebuildsThem[] =
    "Кнопка «Соединить» восстановит их из частей восстановления.";
inline constexpr char kRebuiltParts[] = // the rebuilt parts' names
    "Соединение выполнено. Эти части были утеряны или повреждены и восстановлены из частей восстановления: %1.";

} // namespace zintaro::texts
