/*
 * Puts header values into a form that compares directly: lower case, and for a Content-Type the
 * bare media type, built on the same lowering.
 */
#include "http/HeaderText.h"

#include <algorithm>
#include <cctype>

namespace Tessary::Http {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string mediaType(const std::string &value)
{
    // Without a ';', find gives npos and substr keeps the whole value.
    std::string type = lowered(value.substr(0, value.find(';')));
    type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
    return type;
}

} // namespace Tessary::Http
