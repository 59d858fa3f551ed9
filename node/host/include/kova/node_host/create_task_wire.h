// The version-2 JSON form of a create-task request, read into a checked
// CreateTaskRequest.
//
// The form has six members, in this order: "intentId" (string), "title"
// (string), "dueAt" (string or null), "recurrence" ("daily", "weekly",
// {"daily": null}, {"weekly": null}, or null), "dayId" (string) and
// "submittedAt" (string). It is read from an object by key, or from an array
// of exactly six elements by position:
//
//   {"intentId":"3f6a…","title":"Купить хлеб","dayId":"2026-12-15",
//    "submittedAt":"2026-12-15T09:30:00.000Z"}
//   ["3f6a…","Купить хлеб",null,null,"2026-12-15","2026-12-15T09:30:00.000Z"]
//
// A missing or null "dueAt" or "recurrence" means none; the other four are
// required. Keys are matched exactly; any other key is an unknown field
// (the error lists the six keys in the order above), and the reader of text
// refuses a key given twice as a duplicate field. Shape errors use the JSON
// layer's texts, the record being named "WireV2" ("invalid type: sequence,
// expected struct WireV2"...). A value that reads is then checked by
// validate_request_v2, whose refusal message becomes the whole error text
// (no position). The request read never carries a project id.
#pragma once

#include <expected>
#include <string_view>

#include "kova/json/error.h"
#include "kova/json/value.h"
#include "kova/node_host/create_task.h"

namespace kova::node_host {

// Reads a parsed JSON value. A value tree holds each object key once, so no
// duplicate can reach this reader. Too long an array: "invalid length N,
// expected fewer elements in array".
[[nodiscard]] std::expected<CreateTaskRequest, json::Error> read_create_task_v2(
    const json::JsonValue& value);

// Reads a whole JSON text in one pass; shape errors carry " at line L column
// C". A repeated key: "duplicate field `k`". An array is read by position
// from its value, so one of other than six elements fails on its length:
// "invalid length N, expected fewer elements in array" for a longer one.
[[nodiscard]] std::expected<CreateTaskRequest, json::Error> read_create_task_v2_text(
    std::string_view text);

}  // namespace kova::node_host
