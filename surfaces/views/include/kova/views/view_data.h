// The node's screens as the QML views take them: plain maps and lists built
// from the session's records with the rules of layout_rules.h and
// body_layout.h, so the views only draw what they are given.
//
//   QVariantMap object = object_data(view, wire::Size::Screen, true, true, true, devices);
//   object["rows"].toList()  // the rows shown, each with its look
#pragma once

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>
#include <span>

#include "kova/surface_session/session.h"

namespace kova::views {

// One row: title, detail, meta, status, leading ("none", "check", "newDot",
// "icon"), icon, trailing ("none", "status", "meta"), button, struck,
// hoverable, selected, open (the action id or ""), done and checkId.
[[nodiscard]] QVariantMap row_data(const types::Row& row);

// A screen's body: "kind" and what that kind shows (text, steps,
// before/after/note, fields, slots, groups, week, month).
[[nodiscard]] QVariantMap body_data(const types::Body& body);

// The mark of a step in `state` ("done", "now", "next"; any other as
// "next"): its icon and the name of its colour.
[[nodiscard]] QVariantMap step_mark_data(const QString& state);

// The paragraphs a running text shows, each as the formatted text of its
// emphasis marks.
[[nodiscard]] QStringList reading_paragraphs(const QString& text);

// What an object view shows of `view` at `size` (object_parts), with the
// facts cut to what is shown, the rows and column's rows with the limit
// their list view cuts them to, the body and the pairing code. Rows that
// are not `live` show as sent; "live" tells the host whether to act on
// their choice and offer "Все".
[[nodiscard]] QVariantMap object_data(const wire::NodeView& view, wire::Size size, bool with_column,
                                      bool named, bool live,
                                      const std::optional<wire::DeviceState>& devices);

// The screen layout of the current screen: title, split, column, objectMax
// (-1 for none), centred, inset and, when split, the object and its column.
[[nodiscard]] QVariantMap screen_data(const std::optional<wire::NodeView>& screen,
                                      const std::optional<wire::DeviceState>& devices);

// The feed's turns, oldest first, each with the parts turn_parts gives.
[[nodiscard]] QVariantList feed_data(const surface_session::Session& session);

}  // namespace kova::views
