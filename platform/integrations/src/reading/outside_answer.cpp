// The reader program's side of the outside reader: one request read here,
// by the readers that work in process.
#include "kova/integrations/documents.h"
#include "kova/integrations/mail.h"
#include "kova/integrations/web.h"
#include "outside_frames.h"

namespace kova::integrations::outside::frames {
namespace {

// The leading 1 sets a refusal apart from the answers built below, which start with 0; the code is
// the failed reader's own error value, so its meaning depends on the kind of request.
std::string refusal(std::uint8_t code) {
  Writer w;
  w.number(1);
  w.number(code);
  return w.take();
}

// Shared by documents and pages: a text "abc" that was cut short goes out as 0, 1, "abc", a whole
// one as 0, 0, "abc".
std::string text_answer(const web::DocumentText& text) {
  Writer w;
  w.reserve(text.text.size() + 24);
  w.number(0);
  w.number(text.truncated ? 1 : 0);
  w.text(text.text);
  return w.take();
}

}  // namespace

// Fields are taken in the order they were written, so each read is a statement of its own. A
// request that fails complete() breaks out to the empty answer before any reader runs, which keeps
// it distinct from a refusal.
std::string answer(std::string_view request) {
  Reader r(request);
  const auto kind = static_cast<Kind>(r.number());
  switch (kind) {
    case Kind::Document: {
      // The extension comes first in the request, though extract takes the bytes first.
      const std::string_view extension = r.text();
      const std::string_view bytes = r.text();
      if (!r.complete()) break;
      const auto text = documents::extract(bytes, extension);
      if (!text) return refusal(static_cast<std::uint8_t>(text.error()));
      return text_answer(*text);
    }
    case Kind::Page: {
      const std::uint64_t limit = r.number();
      const std::string_view page = r.text();
      if (!r.complete()) break;
      const auto text = web::page_text(page, static_cast<std::size_t>(limit));
      if (!text) return refusal(static_cast<std::uint8_t>(text.error()));
      return text_answer(*text);
    }
    case Kind::Results: {
      web::EngineHosts hosts;
      hosts.host = std::string(r.text());
      hosts.html_host = std::string(r.text());
      const std::string_view page = r.text();
      if (!r.complete()) break;
      const auto sources = web::parse_results(page, hosts);
      if (!sources) return refusal(static_cast<std::uint8_t>(sources.error()));
      Writer w;
      w.number(0);
      // The count tells how many groups of four fields follow; a page without results still
      // answers, with 0, 0.
      w.number(sources->size());
      for (const web::Source& source : *sources) {
        w.number(source.id);
        w.text(source.title);
        w.text(source.url);
        w.text(source.snippet);
      }
      return w.take();
    }
    case Kind::Letter: {
      const std::string_view raw = r.text();
      if (!r.complete()) break;
      const auto text = mail::message_text(raw);
      if (!text) return refusal(static_cast<std::uint8_t>(text.error()));
      // Unlike text_answer, this carries no truncation flag between the 0 and the text.
      Writer w;
      w.number(0);
      w.text(*text);
      return w.take();
    }
  }
  return {};  // no answer: the asking side takes the reading as failed
}

}  // namespace kova::integrations::outside::frames
