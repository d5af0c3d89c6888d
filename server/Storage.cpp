/*
 * Converts a TaskCursor to text and back, so that {1700000000, 42} becomes "1700000000_42" and
 * parses to the same pair.
 */
#include "server/Storage.h"

#include <charconv>

namespace Tessary::Server {

std::string TaskCursor::text() const { return std::to_string(createdAt) + "_" + std::to_string(id); }

std::optional<TaskCursor> TaskCursor::parse(const std::string &text)
{
    const size_t separator = text.find('_');
    if (separator == std::string::npos)
        return std::nullopt;
    const auto number = [](const char *first, const char *last) -> std::optional<int64_t> {
        int64_t value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        // The empty test comes before *first is read. std::from_chars() accepts a minus sign, so
        // that is refused separately; a second "_" fails the end check.
        if (first == last || *first == '-' || error != std::errc() || end != last)
            return std::nullopt;
        return value;
    };
    const std::optional<int64_t> createdAt = number(text.data(), text.data() + separator);
    const std::optional<int64_t> id = number(text.data() + separator + 1, text.data() + text.size());
    if (!createdAt || !id)
        return std::nullopt;
    return TaskCursor{*createdAt, *id};
}

} // namespace Tessary::Server
