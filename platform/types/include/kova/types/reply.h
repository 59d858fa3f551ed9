// Reply: what a domain's screen says after an operation it started, the
// spoken line, its mark and, for a change the screen records, a receipt.
//
//   Reply reply{.line = "Удалил.",
//               .mark = Mark::Done,
//               .receipt = Receipt{.tone = Tone::Removed, .operation = "Заметка удалена",
//                                  .title = "Покупки"}};
//
// The domains word their replies (the tasks' and the notes' outcome
// functions); the session copies a Reply into its own reply: the line, its
// mark and the receipt, the rest of its reply left at its defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova::types {

// How the operation behind a reply ended, as far as the screen knows.
enum class Outcome : std::uint8_t { Succeeded, Failed, Undetermined, Pending };

enum class Mark : std::uint8_t { Done, Failed, Uncertain };
enum class Tone : std::uint8_t { Created, Changed, Removed };

// The screen's record of a finished operation.
struct Receipt {
  Tone tone = Tone::Created;
  std::string operation;  // the operation's caption
  std::string title;
  friend bool operator==(const Receipt&, const Receipt&) = default;
};

struct Reply {
  std::string line;
  Mark mark = Mark::Done;
  std::optional<Receipt> receipt;
  friend bool operator==(const Reply&, const Reply&) = default;
};

// The reply after deleting a record: "Удалил." (done, with a "removed"
// receipt captioned `caption` and the record's `title`), "Не удалил."
// (failed), or the domain's `uncertain` line (undetermined or pending).
[[nodiscard]] Reply deletion_reply(Outcome outcome, std::string_view caption,
                                   std::string_view title, std::string_view uncertain);

}  // namespace kova::types
