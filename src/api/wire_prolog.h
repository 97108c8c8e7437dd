// What may stand ahead of a document's root element: the XML declaration, processing
// instructions, comments, a document type declaration and white space.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace korvath::api {

// Where the first element begins, as far as `body` tells: nullopt while a body that is still
// arriving (`final` false) may yet change the answer. Skips what stands ahead of that element and
// fails on a declaration of another version or encoding than XML 1.0 in UTF-8, on characters
// XML does not allow, and on markup that cannot stand there.
//
// The document type declaration is skipped here too and never reaches the XML parser, so no
// entity that it declares can ever be expanded: every entity but the predefined five stays
// undefined.
korvath::Expected<std::optional<size_t>> skipProlog(std::string_view body, bool final);

}  // namespace korvath::api
