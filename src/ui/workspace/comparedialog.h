#pragma once

#include "model/records.h"
#include "refine/versionentry.h"
#include "refine/worddiff.h"
#include "ui/theme/themepalette.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;

namespace quilltide {

// Two versions of the open chat compared word by word, side by side or inline: removed text in
// the destructive colour, added text in the success colour, shared text plain. Each side is
// headed by its version's label, template and model, once metered its tokens and cost, and
// its keep-checks.
class CompareDialog final : public QDialog {
    Q_OBJECT
public:
    // Compares version `before` with version `after` of `versions`.
    CompareDialog(QList<VersionEntry> versions, int before, int after, const ThemePalette &palette,
                  QWidget *parent = nullptr);

    // The metering entry of each version, in version order; empty slots show no figures.
    void setUsage(QList<std::optional<AnalyticsEntry>> usage);
    void choose(int before, int after);
    void setInline(bool inlineView);
    bool isInline() const;

    const QList<DiffPiece> &pieces() const { return m_pieces; }
    // "v2 · General Enhancer · gpt-4o-mini · 1,234 tokens · $0.0012", then on a line of its
    // own what the keep-checks found, when they ran.
    QString heading(int index) const;

    QComboBox *beforePicker() const { return m_beforePicker; }
    QComboBox *afterPicker() const { return m_afterPicker; }
    QPushButton *sideBySideButton() const { return m_sideBySide; }
    QPushButton *inlineButton() const { return m_inline; }
    QLabel *beforeHeading() const { return m_beforeHeading; }
    QLabel *afterHeading() const { return m_afterHeading; }
    QTextEdit *beforeText() const { return m_beforeText; }
    QTextEdit *afterText() const { return m_afterText; }
    QTextEdit *inlineText() const { return m_inlineText; }

private:
    void update();
    void fill(QTextEdit *edit, bool showRemoved, bool showAdded) const;

    QList<VersionEntry> m_versions;
    QList<std::optional<AnalyticsEntry>> m_usage;
    QList<DiffPiece> m_pieces;
    ThemePalette m_palette;
    QComboBox *m_beforePicker;
    QComboBox *m_afterPicker;
    QPushButton *m_sideBySide;
    QPushButton *m_inline;
    QStackedWidget *m_views;
    QLabel *m_beforeHeading;
    QLabel *m_afterHeading;
    QTextEdit *m_beforeText;
    QTextEdit *m_afterText;
    QTextEdit *m_inlineText;
};

} // namespace quilltide
