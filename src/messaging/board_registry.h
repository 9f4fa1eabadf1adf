// The board registry as the bulletin-board family sees it: a board's row of
// the User table and the sender form of its forwarded posts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame/owner_identity.h"
#include "ziriz.h"

namespace ziriz {

// What reading a board's row found.
enum class BoardRow {
  kFound,       // `info` holds the row
  kMissing,     // no such board (or its name is refused)
  kUnreadable,  // the User table could not be read: logged
};

// Fills `info` from the row of board `board` (type "掲示板") on a temporary
// object. A failure to read is never taken for a missing board, so that a
// write the row decides (a post to a forwarding board) can fail instead.
BoardRow read_board_row(std::string_view board, DB_BOARDINFO& info);

// read_board_row as dbBoardInfoGet answers: 1 when the board exists, 0 when
// not, when its name is refused or the User table cannot be read.
int read_board_info(std::string_view board, DB_BOARDINFO& info);

// True when the board's forwarding address is set: neither empty nor one space.
bool forwards(const DB_BOARDINFO& info);

// The sender form of `poster`'s posts on a forwarding board: "\"poster\"
// <from>" with the board's sender address, or that address alone when it
// begins with a double quote or the poster is empty; at most 511 bytes.
std::string sender_form(std::string_view poster, std::string_view from_address);

// sender_form() for the board's row, or nothing when there is no such board
// or it does not forward.
std::optional<std::string> board_sender_address(std::string_view board, std::string_view poster);


}  // namespace ziriz
