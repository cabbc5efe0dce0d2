#pragma once

#include "refine/exchange/historyarchive.h"

#include <qcoro/qcorotask.h>

namespace quilltide {

class HistoryDatabase;

// Merges an exported history into the database by id. A chat that is not there is added; one
// that is there and the same is skipped; one whose file copy has later versions replaces the
// stored chat row and versions (stored versions the file lacks stay); any other difference is
// a conflict and the stored chat is kept. Folders and tags come along under their ids (a tag
// whose name exists already is the existing tag); nothing stored is ever deleted.
class HistoryImporter final {
public:
    struct Counts {
        int added = 0;
        int updated = 0;
        int skipped = 0;
        int conflicting = 0;

        bool operator==(const Counts &) const = default;
    };

    explicit HistoryImporter(HistoryDatabase &database);

    // Database failures are thrown; chats written before one stay.
    QCoro::Task<Counts> import(HistoryArchive archive);

private:
    HistoryDatabase &m_database;
};

} // namespace quilltide
