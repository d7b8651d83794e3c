#pragma once

#include <string>

// The converter's messages as they reach a redirected standard output: code page 866, CR LF.
// Spelled here apart from the program, so a changed byte there fails the tests.
namespace test_support::messages {

// "\nНе могу открыть файл NAME\n"
inline std::string cannot_open(const std::string& name) {
  return "\r\n\x8d\xa5 \xac\xae\xa3\xe3 \xae\xe2\xaa\xe0\xeb\xe2\xec \xe4\xa0\xa9\xab " + name +
         "\r\n";
}
// "\nНе могу записать файл NAME\n"
inline std::string cannot_write(const std::string& name) {
  return "\r\n\x8d\xa5 \xac\xae\xa3\xe3 \xa7\xa0\xaf\xa8\xe1\xa0\xe2\xec \xe4\xa0\xa9\xab " + name +
         "\r\n";
}
// "\nНе могу прочитать файл NAME\n"
inline std::string cannot_read(const std::string& name) {
  return "\r\n\x8d\xa5 \xac\xae\xa3\xe3 \xaf\xe0\xae\xe7\xa8\xe2\xa0\xe2\xec \xe4\xa0\xa9\xab " + name +
         "\r\n";
}
// "\nФайл master повреждён\n"
inline const std::string master_damaged =
    "\r\n\x94\xa0\xa9\xab master \xaf\xae\xa2\xe0\xa5\xa6\xa4\xf1\xad\r\n";
// "\nФайл master: записей меньше, чем указано в заголовке\n"
inline const std::string master_fewer_entries =
    "\r\n\x94\xa0\xa9\xab master: \xa7\xa0\xaf\xa8\xe1\xa5\xa9 \xac\xa5\xad\xec\xe8\xa5, "
    "\xe7\xa5\xac \xe3\xaa\xa0\xa7\xa0\xad\xae \xa2 \xa7\xa0\xa3\xae\xab\xae\xa2\xaa\xa5\r\n";
// "\nФайл NAME: выгружены только целые записи\n"
inline std::string whole_records_only(const std::string& name) {
  return "\r\n\x94\xa0\xa9\xab " + name +
         ": \xa2\xeb\xa3\xe0\xe3\xa6\xa5\xad\xeb \xe2\xae\xab\xec\xaa\xae \xe6\xa5\xab\xeb\xa5 "
         "\xa7\xa0\xaf\xa8\xe1\xa8\r\n";
}
// "\nФайл NAME короче своего заголовка\n"
inline std::string shorter_than_header(const std::string& name) {
  return "\r\n\x94\xa0\xa9\xab " + name +
         " \xaa\xae\xe0\xae\xe7\xa5 \xe1\xa2\xae\xa5\xa3\xae "
         "\xa7\xa0\xa3\xae\xab\xae\xa2\xaa\xa0\r\n";
}
// "\nФайл NAME изменился во время чтения\n"
inline std::string changed_while_read(const std::string& name) {
  return "\r\n\x94\xa0\xa9\xab " + name +
         " \xa8\xa7\xac\xa5\xad\xa8\xab\xe1\xef \xa2\xae \xa2\xe0\xa5\xac\xef "
         "\xe7\xe2\xa5\xad\xa8\xef\r\n";
}
// "\nНеверная длина записи в файле NAME, выгрузка пропущена\n"
inline std::string bad_record_length(const std::string& name) {
  return "\r\n\x8d\xa5\xa2\xa5\xe0\xad\xa0\xef \xa4\xab\xa8\xad\xa0 \xa7\xa0\xaf\xa8\xe1\xa8 \xa2 "
         "\xe4\xa0\xa9\xab\xa5 " +
         name + ", \xa2\xeb\xa3\xe0\xe3\xa7\xaa\xa0 \xaf\xe0\xae\xaf\xe3\xe9\xa5\xad\xa0\r\n";
}

}  // namespace test_support::messages
