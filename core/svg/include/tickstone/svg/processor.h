#pragma once

// Surgical changes to a face's SVG text. The text is parsed only to learn
// where things are; the result is the source copied piece by piece with some
// byte ranges replaced or left out, so everything else (prolog, comments,
// quoting, entity references, the tickstone metadata) stays byte for byte.
//
// A part is the first element with its id outside the face's `tickstone`
// elements, which name parts by the same ids but never draw.
//
// All of these are pure functions, callable from any thread.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/xml/document.h"

namespace tickstone::svg {

// The text with the first text child of the first `text` element in the
// subtree of the element with this id replaced by `text`, inserted as it is
// (not escaped). An unparsable drawing, an unknown id, a part without a
// `text` element or a `text` element without a text child give the input
// unchanged.
[[nodiscard]] std::string set_element_text(std::string_view svg, std::string_view id, std::string_view text);

// The text with `<g id="{group_id}">` ... `</g>` around the part with this
// id; none when the drawing does not parse or has no such part.
[[nodiscard]] std::optional<std::string> wrap_in_group(std::string_view svg, std::string_view id,
                                                       std::string_view group_id);

// The text without the elements whose `id` is one of the ids (every such
// element, with its whole content, the metadata's among them). Fails with
// "Failed to parse SVG: {}".
[[nodiscard]] std::expected<std::string, std::string> remove_elements(std::string_view svg,
                                                                      std::span<const std::string> ids);

// The ranges of every element whose `id` attribute (without a namespace
// prefix) is one of the ids, in document order.
[[nodiscard]] std::vector<xml::ByteRange> collect_element_ranges(const xml::Document& document,
                                                                 std::span<const std::string> ids);

}  // namespace tickstone::svg
