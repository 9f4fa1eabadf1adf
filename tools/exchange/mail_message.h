// The messages of an mbox file as a mail program wrote them, parsed with
// GMime: each message's texts decoded to UTF-8, ready to be put into the
// library's mail and board records.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "import_report.h"
#include "ziriz.h"

namespace ziriz::admin::exchange {

struct MailText {
  std::string entry;           // "FILE, message N \"SUBJECT\"", for messages
  std::string subject;
  std::string sender_name;     // the display name of From, empty when it has none
  std::string sender_address;  // the address of From
  std::string to, cc, bcc;     // the header values, encoded words decoded
  std::string message_id;      // the Message-ID header as written
  bool has_date = false;
  DB_TM date{};                // local time: Date, else the "From " line's
  std::string header;          // the message's header lines, LF line ends
  std::string body;            // the text/plain part (else the HTML part as text), LF line ends
  // What our own export adds (0 / false / -1 when absent).
  int post = 0;                // X-Ziriz-Post
  int message = 0;             // X-Ziriz-Message
  int comment_source = 0;      // X-Ziriz-Comment-Source
  bool read = false;           // X-Ziriz-Read, else Status "R" or X-Mozilla-Status's read bit
  bool has_read_date = false;  // X-Ziriz-Read-Date
  DB_TM read_date{};
  int keyword_count = -1, keyword_points = -1;  // X-Ziriz-Keywords
  bool has_own_header = false;                  // X-Ziriz-Header (the header as the library kept it)
  std::string own_header;
};

// The messages of `text`, an mbox file (mboxrd or mboxo quoting, LF or CR LF
// line ends; an empty file holds none). What a message holds that a record
// keeps nowhere (attachments, HTML beside the text) is counted into
// `report`; a Refusal names the file, the message and what cannot be read
// (with `options.replace`, a body's bytes that are not in its charset become
// U+FFFD instead).
std::vector<MailText> read_messages(const std::string& text, const std::string& file, const ReadOptions& options,
                                    FileReport& report);

}  // namespace ziriz::admin::exchange
