/*
 * Maps each section to its own storage key and reads or writes the flag straight through, with no
 * copy held in memory.
 */
#include "ui/sidebar/sectionflags.h"

#include "storage/localstorage.h"

namespace quilltide {

SectionFlags::SectionFlags(LocalStorage &storage)
    : m_storage(storage) {}

QString SectionFlags::key(Section section) {
    switch (section) {
    case Section::Projects:
        return QStringLiteral("sidebar-projects-open");
    case Section::Tags:
        return QStringLiteral("sidebar-tags-open");
    case Section::Bookmarks:
        return QStringLiteral("sidebar-bookmarks-open");
    }
    return {};
}

bool SectionFlags::isOpen(Section section) const {
    // Comparing with false rather than true is what makes a missing item, read here as an empty
    // string, count as open.
    return m_storage.item(key(section)).value_or(QString()).trimmed() != QLatin1StringView("false");
}

void SectionFlags::setOpen(Section section, bool open) {
    m_storage.setItem(key(section), open ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace quilltide
