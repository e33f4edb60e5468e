// How the Windows build carries a path in the program's byte strings: the user's UTF-16
// text as WTF-8, the UTF-8 form that also keeps a surrogate without its partner.
//
// Windows names are sequences of UTF-16 units, not always valid Unicode. Narrowing them
// to the ANSI code page would put a look-alike or "?" in place of every character the page
// lacks, and so name another file; UTF-8 alone would lose an unpaired surrogate. WTF-8
// keeps every unit, so a path reaches the file calls exactly as it was typed or read. The
// portable code looks only at ASCII bytes of a path ('/', '\', '.'), which mean the same
// in this form.

#ifndef TOLVANE_RT_WTF8_H_
#define TOLVANE_RT_WTF8_H_

#include <string>
#include <string_view>

namespace tolvane {

// Every unit of `wide`: a surrogate pair as one four-byte sequence, a lone surrogate as
// the three bytes its value would take.
std::string Wtf8FromUtf16(std::u16string_view wide);

// The units `text` holds; false when it is not WTF-8 (a stray or missing continuation
// byte, an overlong form, a value beyond U+10FFFF).
bool Utf16FromWtf8(std::string_view text, std::u16string* wide);

}  // namespace tolvane

#endif  // TOLVANE_RT_WTF8_H_
