#pragma once

#include <array>
#include <string_view>

namespace quilltide {

// The words that start a command-line run. Kept free of Qt: the launcher reads them before it
// loads any library, to load the command line's libraries instead of the window's.
inline constexpr std::array<std::string_view, 8> kCommandWords{
    "refine", "keys", "history", "templates", "mcp", "export", "import", "compare"};

constexpr bool isCommandWord(std::string_view word) {
    for (const std::string_view known : kCommandWords)
        if (word == known)
            return true;
    return false;
}

} // namespace quilltide
