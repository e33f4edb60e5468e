/*
 * Translates between Windows code page numbers and character set names through one constant table.
 * A number is looked up for its iconv name, a charset name for its number, and both scans take the
 * first row that matches. Rows sharing a number, such as the three for 932, are spelling aliases
 * with the same iconv name, so it does not matter which of them a number finds.
 */
#include "rt/platform/code_page_names_posix.h"

#include <array>
#include <cctype>
#include <string>

namespace tolvane {
namespace {

struct CodePageName {
  std::uint16_t code_page;
  std::string_view iconv_name;
  std::string_view charset_key;  // the CODESET name, upper case, without '-' and '_'
};

constexpr std::array<CodePageName, 30> kCodePages{{
    {65001, "UTF-8", "UTF8"},
    {932, "CP932", "SHIFTJIS"},
    {932, "CP932", "CP932"},
    {932, "CP932", "SJIS"},
    {20932, "EUC-JP", "EUCJP"},
    {20127, "ASCII", "ANSIX3.41968"},
    {20127, "ASCII", "ASCII"},
    {1200, "UTF-16LE", "UTF16LE"},
    {1201, "UTF-16BE", "UTF16BE"},
    {12000, "UTF-32LE", "UTF32LE"},
    {12001, "UTF-32BE", "UTF32BE"},
    {936, "GBK", "GBK"},
    {54936, "GB18030", "GB18030"},
    {949, "CP949", "CP949"},
    {51949, "EUC-KR", "EUCKR"},
    {950, "BIG5", "BIG5"},
    {1250, "CP1250", "CP1250"},
    {1251, "CP1251", "CP1251"},
    {1252, "CP1252", "CP1252"},
    {866, "CP866", "CP866"},
    {20866, "KOI8-R", "KOI8R"},
    {21866, "KOI8-U", "KOI8U"},
    {28591, "ISO-8859-1", "ISO88591"},
    {28592, "ISO-8859-2", "ISO88592"},
    {28595, "ISO-8859-5", "ISO88595"},
    {28597, "ISO-8859-7", "ISO88597"},
    {28599, "ISO-8859-9", "ISO88599"},
    {28605, "ISO-8859-15", "ISO885915"},
    {874, "CP874", "TIS620"},
    {65000, "UTF-7", "UTF7"},
}};

// True when `charset` spells `key` with any case and any '-' or '_'. Compared in place:
// the platform reads the charset before the program can handle running out of memory.
bool MatchesKey(std::string_view charset, std::string_view key) {
  std::size_t at = 0;
  for (const char c : charset) {
    if (c == '-' || c == '_') continue;
    // The size test comes first, so `key[at]` is not read past the end. Only the charset's side is
    // folded, so keys must be stored upper case and without separators.
    if (at == key.size() || std::toupper(static_cast<unsigned char>(c)) != key[at]) return false;
    ++at;
  }
  // A charset that ends early is no match: "ISO-8859-1" fills 8 of the 9 characters of
  // "ISO885915".
  return at == key.size();
}

}  // namespace

std::string_view IconvNameOfCodePage(std::uint16_t code_page) {
  for (const CodePageName& entry : kCodePages) {
    if (entry.code_page == code_page) return entry.iconv_name;
  }
  return {};
}

std::uint16_t CodePageOfCharset(std::string_view charset) {
  for (const CodePageName& entry : kCodePages) {
    if (MatchesKey(charset, entry.charset_key)) return entry.code_page;
  }
  return 20127;
}

}  // namespace tolvane
