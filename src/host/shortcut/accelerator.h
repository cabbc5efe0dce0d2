#pragma once

#include <QString>

#include <cstdint>

namespace quilltide {

// A parsed accelerator text such as "CommandOrControl+Shift+Q": the modifiers and one key,
// the key given as its X keysym.
struct Accelerator {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    std::uint32_t keysym = 0;

    // Throws Error: "empty accelerator", "unknown modifier: X", "missing key: TEXT" or
    // "unknown key: X". Names are matched without regard to case.
    static Accelerator parse(const QString &text);

    bool operator==(const Accelerator &) const = default;
};

} // namespace quilltide
