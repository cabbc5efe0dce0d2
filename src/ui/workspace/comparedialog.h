#pragma once

#include "model/records.h"
#include "refine/versionentry.h"
#include "refine/worddiff.h"
#include "ui/theme/themepalette.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <utility>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;

namespace quilltide {

class Spinner;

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
    // Long versions are compared beside the window, with a spinner meanwhile.
    bool isComparing() const { return m_comparing; }
    Spinner *spinner() const { return m_spinner; }
    // Texts longer than this together are compared on a worker thread.
    static constexpr qsizetype kSynchronousChars = 20000;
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

Q_SIGNALS:
    // A comparison on the worker thread ended and its pieces are shown.
    void compared();

private:
    void update();
    QCoro::Task<> compareInBackground(quint64 generation, QString before, QString after);
    void showPieces();
    void fill(QTextEdit *edit, bool showRemoved, bool showAdded) const;

    QList<VersionEntry> m_versions;
    QList<std::optional<AnalyticsEntry>> m_usage;
    QList<DiffPiece> m_pieces;
    // The versions the shown (or coming) pieces compare, and the comparison that counts.
    std::pair<int, int> m_pair{-1, -1};
    quint64 m_generation = 0;
    bool m_comparing = false;
    ThemePalette m_palette;
    Spinner *m_spinner;
    QLabel *m_comparingNote;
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
