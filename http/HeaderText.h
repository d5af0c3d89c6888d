#pragma once

#include <string>

namespace Tessary::Http {

// `text` with ASCII letters in lower case (header names and values compare
// without case).
std::string lowered(std::string text);

// The media type of a Content-Type value, lower case, without its
// parameters or any space: "Application/JSON; charset=utf-8" → "application/json".
std::string mediaType(const std::string &value);

} // namespace Tessary::Http
