// Who an owner of personal data is: a user ("taro") or a board ("\Board\news").
// Every engine identifies owners by these rules.
#pragma once

#include <string>
#include <string_view>

namespace ziriz {

// The prefix of a board's owner name (matched in any ASCII case).
inline constexpr std::string_view kBoardPrefix = "\\Board\\";

// The type of a bulletin board's row of the User table; an ordinary user's
// type is empty.
inline constexpr const char* kBoardType = "掲示板";

// The name a User row carries while its owner is being renamed.
inline constexpr const char* kRenamingName = "--icl--";

// The owner name of the board `board`: "\Board\" + board.
inline std::string board_owner(std::string_view board) { return std::string(kBoardPrefix) + std::string(board); }

// The owner name of a User row's name: a board's when `board`.
inline std::string owner_of_row(std::string_view name, bool board) {
  return board ? board_owner(name) : std::string(name);
}

// The identity of an owner: two owner names are one owner exactly when their
// keys are equal. Users and boards never share one; a name's ASCII letters
// count without regard to case, double-byte characters exactly (the record
// store's text equality).
std::string owner_key(std::string_view owner);

}  // namespace ziriz
