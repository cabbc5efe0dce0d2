#pragma once

#include "refine/versionentry.h"
#include "ui/theme/themepalette.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace quilltide {

class TagChip;

// The card that opens over a version chip: label and model, the template used, the kind of
// change, what the keep-checks found, the input prompt (three lines at most), the version's tags
// and, with another version to compare with, a Compare button. It takes the pointer, so the button
// can be reached.
class VersionHoverCard final : public QFrame {
    Q_OBJECT
public:
    static constexpr int kInputLines = 3;

    explicit VersionHoverCard(QWidget *parent = nullptr);

    // The colours of the tag chips; apply before setEntry.
    void setPalette(const ThemePalette &palette) { m_palette = palette; }
    void setEntry(const VersionEntry &entry);
    // The Compare button's tooltip ("Compare v1 with v2"); "" hides the button. Apply before
    // setEntry, which sizes the card.
    void setCompareTip(const QString &tip);
    QPushButton *compareButton() const { return m_compare; }
    // The visible texts, top to bottom (each tag chip's name), for the tests.
    QStringList lines() const;

    // `text` cut to at most `lines` lines of `width` pixels in `font`, "…" marking a cut.
    static QString clampToLines(const QString &text, const QFont &font, int width, int lines);

Q_SIGNALS:
    void compareRequested();
    void pointerEntered();
    void pointerLeft();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QLabel *m_label;
    QLabel *m_model;
    QLabel *m_template;
    QLabel *m_change;
    QLabel *m_keepCheck;
    QLabel *m_inputHeading;
    QLabel *m_input;
    QLabel *m_tagsHeading;
    QLabel *m_noTags;
    QWidget *m_tagChips;
    QPushButton *m_compare;
    QList<TagChip *> m_chips;
    ThemePalette m_palette;
};

} // namespace quilltide
