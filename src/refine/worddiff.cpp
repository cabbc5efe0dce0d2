/*
 * Builds a word-level comparison in stages: both texts are cut into tokens, the equal start and
 * end are peeled off, and dtl compares what is left as numbers. The pieces are appended in reading
 * order, so the Same and Removed ones joined give the old text, and the Same and Added ones the
 * new text.
 */
#include "refine/worddiff.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <dtl/dtl.hpp>

#include <vector>

namespace quilltide {

namespace {

// Merging looks at the last piece alone, so callers must append in the order the text reads.
void append(QList<DiffPiece> &pieces, DiffPiece::Kind kind, const QString &text) {
    if (!pieces.isEmpty() && pieces.last().kind == kind)
        pieces.last().text += text;
    else
        pieces.append({kind, text});
}

} // namespace

QStringList WordDiff::tokens(const QString &text) {
    QStringList tokens;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            tokens.append(text.mid(start, end - start));
        start = end;
    }
    // Keeps the promise that the joined tokens give the text, should characters remain after the
    // last boundary.
    if (start < text.size())
        tokens.append(text.mid(start));
    return tokens;
}

QList<DiffPiece> WordDiff::compare(const QString &before, const QString &after) {
    const QStringList a = tokens(before);
    const QStringList b = tokens(after);
    // The shared start and end need no search; most versions differ in a few places.
    qsizetype head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    qsizetype tail = 0;
    // Limited by what the head left over, so no token counts twice. For "a a" against "a", the
    // head takes one token, nothing of the second list remains and the tail stays 0.
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;

    QList<DiffPiece> pieces;
    for (qsizetype i = 0; i < head; ++i)
        append(pieces, DiffPiece::Kind::Same, a[i]);

    // The search compares numbers, one per distinct token.
    QHash<QString, int> ids;
    QStringList byId;
    // Both calls share ids and byId, so equal tokens get equal numbers across the texts: "red box"
    // gives 0, 1, 2 and then "blue cup" gives 3, 1, 4, the space being 1 in both.
    const auto encode = [&ids, &byId](const QStringList &list, qsizetype from, qsizetype to) {
        std::vector<int> out;
        out.reserve(static_cast<std::size_t>(to - from));
        for (qsizetype i = from; i < to; ++i) {
            auto found = ids.constFind(list[i]);
            if (found == ids.constEnd()) {
                found = ids.insert(list[i], static_cast<int>(byId.size()));
                byId.append(list[i]);
            }
            out.push_back(found.value());
        }
        return out;
    };
    const std::vector<int> middleA = encode(a, head, a.size() - tail);
    const std::vector<int> middleB = encode(b, head, b.size() - tail);
    // With one side empty the change is a pure insertion or removal, and at most one of the two
    // loops has work. Equal texts leave both sides empty and add nothing here.
    if (middleA.empty() || middleB.empty()) {
        for (qsizetype i = head; i < a.size() - tail; ++i)
            append(pieces, DiffPiece::Kind::Removed, a[i]);
        for (qsizetype i = head; i < b.size() - tail; ++i)
            append(pieces, DiffPiece::Kind::Added, b[i]);
    } else {
        dtl::Diff<int, std::vector<int>> diff(middleA, middleB);
        // Very different texts stop the search early and show the rest as replaced.
        diff.onHuge();
        diff.onUnserious();
        diff.compose();
        // Removed and added runs between two shared ones are shown removed first.
        QString removed;
        QString added;
        const auto flush = [&] {
            if (!removed.isEmpty())
                append(pieces, DiffPiece::Kind::Removed, removed);
            if (!added.isEmpty())
                append(pieces, DiffPiece::Kind::Added, added);
            removed.clear();
            added.clear();
        };
        // The script's positions depend on which side the library swapped; the ids do not.
        for (const auto &[id, info] : diff.getSes().getSequence()) {
            const QString &token = byId.at(id);
            if (info.type == dtl::SES_DELETE) {
                removed += token;
            } else if (info.type == dtl::SES_ADD) {
                added += token;
            } else {
                flush();
                append(pieces, DiffPiece::Kind::Same, token);
            }
        }
        // The last changed run has no shared token after it that would trigger the flush.
        flush();
    }
    for (qsizetype i = a.size() - tail; i < a.size(); ++i)
        append(pieces, DiffPiece::Kind::Same, a[i]);
    return pieces;
}

} // namespace quilltide
