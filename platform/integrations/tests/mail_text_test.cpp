/*
 * Feeds raw mail messages to message_text and compares each answer, a text or a MailFailure, with
 * the one written beside it. One helper makes a part from a type, a body and extra headers, and
 * the other joins parts under a boundary. The inputs for the limit cases are built in loops first,
 * then one table lists every case and a single loop checks them. The cases share no changing
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/integrations/mail.h"

namespace kova::integrations::mail {
namespace mail_text_test {

// A multipart message of the parts given (each with its own headers).
std::string multipart(std::string_view subtype, const std::vector<std::string>& parts) {
  // The boundary is fixed, so a message built here cannot serve as a part of another: the inner
  // closing line would end the outer message too.
  std::string out = "Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: multipart/" +
                    std::string(subtype) + "; boundary=\"b1\"\r\n\r\n";
  for (const std::string& part : parts) out += "--b1\r\n" + part + "\r\n";
  return out + "--b1--\r\n";
}
// Headers in `more` must each end in CR LF, since the CR LF added after them is the blank line
// that ends the headers.
std::string part(std::string_view type, std::string_view body, std::string_view more = "") {
  return "Content-Type: " + std::string(type) + "\r\n" + std::string(more) + "\r\n" +
         std::string(body);
}

TEST(MailText, TheFirstReadableTextPartInDepthFirstOrder) {
  struct Case {
    const char* name;
    std::string raw;
    std::expected<std::string, MailFailure> text;
  };
  // The 17 words stand in the body, in mixed case and without a colon, yet the case expects Limit:
  // mentions count outside the headers too.
  std::string many_types = "Subject: x\r\n\r\n";
  for (int i = 0; i < 17; ++i) many_types += "Content-TYPE ";
  std::vector<std::string> thirty_three;
  // Parts without headers: blank plain text, which the search passes by.
  for (int i = 0; i < 33; ++i) thirty_three.push_back("\r\n ");
  // Fifteen parts and the multipart header mention Content-Type 16 times, one less than the
  // refused 17, so this case ends in Protocol for want of text.
  std::vector<std::string> sixteen;
  for (int i = 0; i < 15; ++i) sixteen.push_back(part("image/png", "x"));
  const Case cases[] = {
      {"plain text, CR LF to LF", "Subject: x\r\n\r\nПривет\r\n\tмир\x01\r\n", "Привет\n\tмир\n"},
      {"a text that only control characters make non-blank", "Subject: x\r\n\r\n\x01\x7f\r\n",
       std::unexpected(MailFailure::Protocol)},
      {"a blank plain part and HTML",
       multipart("alternative",
                 {part("text/plain; charset=utf-8", "  \r\n"),
                  part("text/html; charset=utf-8",
                       "<html><body><p>Добрый</p><p>день<b>!</b></p></body></html>")}),
       "Добрый день !"},
      {"a plain attachment is never used",
       multipart("mixed", {part("text/plain", "secret", "Content-Disposition: attachment\r\n"),
                           part("text/plain", "visible")}),
       "visible"},
      {"only attachments",
       multipart("mixed", {part("text/plain", "a", "Content-Disposition: attachment\r\n")}),
       std::unexpected(MailFailure::Protocol)},
      {"quoted-printable windows-1251",
       "Content-Type: text/plain; charset=windows-1251\r\n"
       "Content-Transfer-Encoding: quoted-printable\r\n\r\n=CF=F0=E8=E2=E5=F2",
       "Привет"},
      {"base64 UTF-8",
       "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
       "0J/RgNC40LLQtdGC\r\n",
       "Привет"},
      {"bytes its charset does not map", "Content-Type: text/plain; charset=utf-8\r\n\r\nab\xff",
       std::unexpected(MailFailure::Protocol)},
      {"an unknown charset", "Content-Type: text/plain; charset=x-nothing\r\n\r\nab",
       std::unexpected(MailFailure::Protocol)},
      {"blank HTML ends the search",
       multipart("mixed", {part("text/html", "<p> </p>"), part("text/plain", "later")}),
       std::unexpected(MailFailure::Protocol)},
      {"17 content-type", many_types, std::unexpected(MailFailure::Limit)},
      {"33 parts visited", multipart("mixed", thirty_three), std::unexpected(MailFailure::Limit)},
      {"16 parts and their message", multipart("mixed", sixteen),
       std::unexpected(MailFailure::Protocol)},
  };
  for (const Case& k : cases) EXPECT_EQ(message_text(k.raw), k.text) << k.name;
}

}  // namespace mail_text_test
}  // namespace kova::integrations::mail
