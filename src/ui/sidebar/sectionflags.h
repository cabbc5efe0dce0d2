#pragma once

#include <QString>

namespace quilltide {

class LocalStorage;

// The open or closed state of the Projects, Tags and Bookmarks sections, kept in the window's
// local storage as the JSON texts true and false. A missing or unreadable value means open.
class SectionFlags final {
public:
    enum class Section { Projects, Tags, Bookmarks };

    explicit SectionFlags(LocalStorage &storage);

    static QString key(Section section);
    bool isOpen(Section section) const;
    void setOpen(Section section, bool open);

private:
    LocalStorage &m_storage;
};

} // namespace quilltide
