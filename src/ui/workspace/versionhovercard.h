#pragma once

#include "refine/versionentry.h"

#include <QFrame>

class QLabel;

namespace quilltide {

// The card that opens over a version chip: label and model, the template used, the kind of
// change, the input prompt (three lines at most) and the version's tags.
class VersionHoverCard final : public QFrame {
    Q_OBJECT
public:
    static constexpr int kInputLines = 3;

    explicit VersionHoverCard(QWidget *parent = nullptr);

    void setEntry(const VersionEntry &entry);
    // The visible texts, top to bottom, for the tests.
    QStringList lines() const;

    // `text` cut to at most `lines` lines of `width` pixels in `font`, "…" marking a cut.
    static QString clampToLines(const QString &text, const QFont &font, int width, int lines);

private:
    QLabel *m_label;
    QLabel *m_model;
    QLabel *m_template;
    QLabel *m_change;
    QLabel *m_inputHeading;
    QLabel *m_input;
    QLabel *m_tagsHeading;
    QLabel *m_tags;
};

} // namespace quilltide
