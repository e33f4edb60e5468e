// The three argument messages, as their Shift_JIS bytes (and in UTF-8 for a terminal), and
// the way each ends a run.

#ifndef TOLVANE_APP_ARGUMENT_MESSAGES_H_
#define TOLVANE_APP_ARGUMENT_MESSAGES_H_

#include <initializer_list>

#include "rt/console_stream.h"

namespace tolvane {

struct Runtime;

inline constexpr int kStatusArgumentFault = 1;

// "使用方法: Tolvane  コピー元ファイル  コピー先ファイル  "
inline constexpr StoredMessage kUsageHead(
    "\x8e\x67\x97\x70\x95\xfb\x96\x40\x3a\x20\x54\x6f\x6c\x76\x61\x6e\x65\x20\x20\x83\x52\x83"
    "\x73\x81\x5b\x8c\xb3\x83\x74\x83\x40\x83\x43\x83\x8b\x20\x20\x83\x52\x83\x73\x81\x5b\x90"
    "\xe6\x83\x74\x83\x40\x83\x43\x83\x8b\x20\x20",
    "使用方法: Tolvane  コピー元ファイル  コピー先ファイル  ");
// "バッファーバイト数 (K・M付加可・最大1024M)"
inline constexpr StoredMessage kUsageTail(
    "\x83\x6f\x83\x62\x83\x74\x83\x40\x81\x5b\x83\x6f\x83\x43\x83\x67\x90\x94\x20\x28\x4b\x81"
    "\x45\x4d\x95\x74\x89\xc1\x89\xc2\x81\x45\x8d\xc5\x91\xe5\x31\x30\x32\x34\x4d\x29",
    "バッファーバイト数 (K・M付加可・最大1024M)");
// "バッファーバイト数の指定が誤っています"
inline constexpr StoredMessage kBadBufferSizeMessage(
    "\x83\x6f\x83\x62\x83\x74\x83\x40\x81\x5b\x83\x6f\x83\x43\x83\x67\x90\x94\x82\xcc\x8e\x77"
    "\x92\xe8\x82\xaa\x8c\xeb\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7",
    "バッファーバイト数の指定が誤っています");
// "コピー元ファイルがありません"
inline constexpr StoredMessage kNoSourceMessage(
    "\x83\x52\x83\x73\x81\x5b\x8c\xb3\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x82\xa0\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1", "コピー元ファイルがありません");

// Writes one line of `pieces` on standard output; a failed write raises.
void WriteArgumentMessage(Runtime& rt, std::initializer_list<StoredMessage> pieces);

// Writes one line of `pieces` on standard output and ends the program with status 1. A
// failed write raises instead, and the run ends through the top-level catch.
[[noreturn]] void EndWithArgumentMessage(Runtime& rt, std::initializer_list<StoredMessage> pieces);
[[noreturn]] inline void EndWithArgumentMessage(Runtime& rt, StoredMessage message) {
  EndWithArgumentMessage(rt, {message});
}

}  // namespace tolvane

#endif  // TOLVANE_APP_ARGUMENT_MESSAGES_H_
