/*
 * Shows what changed between two chosen versions, either in two panes or merged into one text.
 * Every change of choice runs through update(), which refreshes the headings and then compares the
 * texts: short ones at once, long ones on a worker. Both ways end in showPieces(), which fills all
 * three text views from the same list of pieces, so switching the layout needs no new comparison.
 * A generation counter, raised for each new pair, lets a background result that arrives late be
 * recognised and dropped.
 */
#include "ui/workspace/comparedialog.h"

#include "host/error.h"
#include "host/workerjob.h"
#include "providers/analyticsdisplay.h"
#include "refine/keepchecks/keepsummary.h"
#include "ui/widgets/longlineguard.h"
#include "ui/widgets/spinner.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace quilltide {

namespace {

// The values serve both as button ids and as page indexes of m_views, so the pages must be added
// in this order.
enum View { SideBySideView, InlineView };

QTextEdit *diffView(const QString &name, QWidget *parent) {
    auto *edit = new QTextEdit(parent);
    edit->setReadOnly(true);
    edit->setAcceptRichText(false);
    edit->setAccessibleName(name);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    LongLineGuard::watch(edit);
    return edit;
}

QPushButton *toggle(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setAccessibleName(text);
    button->setProperty("variant", QStringLiteral("outline"));
    // Push buttons in a dialog are auto-default, so without this Enter could press one of them.
    button->setAutoDefault(false);
    return button;
}

QLabel *headingLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    // Version, prompt and model names are shown literally, never read as markup, and the line
    // break in heading() works as it stands.
    label->setTextFormat(Qt::PlainText);
    label->setProperty("muted", true);
    return label;
}

// Takes the colour by value, so the palette's own stays opaque.
QColor tint(QColor colour) {
    colour.setAlphaF(0.25F);
    return colour;
}

} // namespace

// The sizes come from m_versions, as the parameter has been moved from by then; m_versions must
// therefore stay declared ahead of m_usage in the class. Until setUsage() is called, each version
// has an empty usage entry.
CompareDialog::CompareDialog(QList<VersionEntry> versions, int before, int after,
                             const ThemePalette &palette, QWidget *parent)
    : QDialog(parent)
    , m_versions(std::move(versions))
    , m_usage(m_versions.size())
    , m_palette(palette)
    , m_spinner(new Spinner(16, this))
    , m_comparingNote(new QLabel(QStringLiteral("Comparing..."), this))
    , m_beforePicker(new QComboBox(this))
    , m_afterPicker(new QComboBox(this))
    , m_sideBySide(toggle(QStringLiteral("Side by side"), this))
    , m_inline(toggle(QStringLiteral("Inline"), this))
    , m_views(new QStackedWidget(this))
    , m_beforeHeading(headingLabel(this))
    , m_afterHeading(headingLabel(this))
    , m_beforeText(diffView(QStringLiteral("Earlier version"), this))
    , m_afterText(diffView(QStringLiteral("Later version"), this))
    , m_inlineText(diffView(QStringLiteral("Changes"), this)) {
    setObjectName(QStringLiteral("compareDialog"));
    setWindowTitle(QStringLiteral("Compare Versions"));
    setAccessibleName(windowTitle());
    resize(900, 600);

    // Both pickers list the versions in the same order, so a picker's index is also the index into
    // m_versions and m_usage.
    for (const VersionEntry &entry : std::as_const(m_versions)) {
        m_beforePicker->addItem(entry.label);
        m_afterPicker->addItem(entry.label);
    }
    m_beforePicker->setAccessibleName(QStringLiteral("Compare"));
    m_afterPicker->setAccessibleName(QStringLiteral("With"));
    auto *title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto *compareLabel = new QLabel(QStringLiteral("Compare"), this);
    auto *withLabel = new QLabel(QStringLiteral("with"), this);
    compareLabel->setBuddy(m_beforePicker);
    withLabel->setBuddy(m_afterPicker);

    auto *views = new QButtonGroup(this);
    views->addButton(m_sideBySide, SideBySideView);
    views->addButton(m_inline, InlineView);
    m_sideBySide->setChecked(true);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(8);
    controls->addWidget(compareLabel);
    controls->addWidget(m_beforePicker);
    controls->addWidget(withLabel);
    controls->addWidget(m_afterPicker);
    controls->addStretch(1);
    m_spinner->setColor(m_palette.mutedForeground);
    m_spinner->setAccessibleName(QStringLiteral("Comparing versions"));
    m_spinner->hide();
    m_comparingNote->setProperty("muted", true);
    m_comparingNote->hide();
    controls->addWidget(m_spinner);
    controls->addWidget(m_comparingNote);
    controls->addWidget(m_sideBySide);
    controls->addWidget(m_inline);

    auto *sideBySide = new QWidget(m_views);
    auto *grid = new QGridLayout(sideBySide);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->addWidget(m_beforeHeading, 0, 0);
    grid->addWidget(m_afterHeading, 0, 1);
    grid->addWidget(m_beforeText, 1, 0);
    grid->addWidget(m_afterText, 1, 1);
    grid->setRowStretch(1, 1);
    m_views->addWidget(sideBySide);
    m_views->addWidget(m_inlineText);

    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setAccessibleName(close->text());
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addLayout(controls);
    layout->addWidget(m_views, 1);
    layout->addLayout(footer);

    connect(views, &QButtonGroup::idClicked, this, [this](int id) { setInline(id == InlineView); });
    // activated fires for the user's choices only. Setting the indexes in choose() does not
    // trigger it, so update() runs once there, after both are in place, and never on a
    // half-changed pair.
    connect(m_beforePicker, &QComboBox::activated, this, [this] { update(); });
    connect(m_afterPicker, &QComboBox::activated, this, [this] { update(); });
    choose(before, after);
}

void CompareDialog::setUsage(QList<std::optional<AnalyticsEntry>> usage) {
    // Cut or padded with empty entries to one per version, matched by position.
    usage.resize(m_versions.size());
    m_usage = std::move(usage);
    // Refreshes the headings; the pair is unchanged, so the texts are not compared again.
    update();
}

void CompareDialog::choose(int before, int after) {
    // Out-of-range choices go to the nearest version: with three of them, 7 becomes 2 and -1
    // becomes 0.
    m_beforePicker->setCurrentIndex(std::clamp(before, 0, int(m_versions.size()) - 1));
    m_afterPicker->setCurrentIndex(std::clamp(after, 0, int(m_versions.size()) - 1));
    update();
}

void CompareDialog::setInline(bool inlineView) {
    (inlineView ? m_inline : m_sideBySide)->setChecked(true);
    m_views->setCurrentIndex(inlineView ? InlineView : SideBySideView);
}

bool CompareDialog::isInline() const {
    return m_views->currentIndex() == InlineView;
}

QString CompareDialog::heading(int index) const {
    if (index < 0 || index >= m_versions.size())
        return QString();
    const VersionEntry &entry = m_versions.at(index);
    // Empty or unknown parts are left out together with their separator, so a version with only a
    // model reads "label · model".
    QStringList parts{entry.label};
    if (!entry.systemPromptName.isEmpty())
        parts << entry.systemPromptName;
    if (!entry.model.isEmpty())
        parts << entry.model;
    if (const std::optional<AnalyticsEntry> &usage = m_usage.value(index)) {
        if (usage->totalTokens)
            parts << formatCount(*usage->totalTokens) + QStringLiteral(" tokens");
        if (usage->cost)
            parts << formatCost(*usage->cost);
    }
    QString text = parts.join(QStringLiteral(" · "));
    // A second line appears only if the stored keep check can be read as a report.
    if (const auto kept = KeepReport::fromText(entry.keepCheck.value_or(QString())))
        text += QLatin1Char('\n') + KeepSummary::line(*kept);
    return text;
}

void CompareDialog::update() {
    const int before = m_beforePicker->currentIndex();
    const int after = m_afterPicker->currentIndex();
    // A picker without entries has the index -1.
    if (before < 0 || after < 0)
        return;
    m_beforeHeading->setText(heading(before));
    m_afterHeading->setText(heading(after));
    m_beforeText->setAccessibleName(m_versions.at(before).label);
    m_afterText->setAccessibleName(m_versions.at(after).label);
    m_inlineText->setAccessibleName(
        QStringLiteral("Changes from %1 to %2")
            .arg(m_versions.at(before).label, m_versions.at(after).label));
    // The headings above are always renewed, since usage may have arrived; the comparison is
    // skipped while the pair is the same, which also leaves the reader's place in the text alone.
    if (m_pair == std::pair{before, after})
        return;
    m_pair = {before, after};
    // Raised for short pairs too, so a long comparison still running cannot overwrite their result
    // when it ends.
    const quint64 generation = ++m_generation;
    const QString &earlier = m_versions.at(before).content;
    const QString &later = m_versions.at(after).content;
    // The limit applies to both texts together, not to each.
    if (earlier.size() + later.size() <= kSynchronousChars) {
        m_pieces = WordDiff::compare(earlier, later);
        m_comparing = false;
        showPieces();
        return;
    }
    // Two long versions take seconds to compare: the window stays responsive meanwhile.
    m_comparing = true;
    m_pieces.clear();
    // Otherwise the old pair's differences would stand under the new pair's headings until the
    // worker is done.
    for (QTextEdit *edit : {m_beforeText, m_afterText, m_inlineText})
        edit->clear();
    m_spinner->show();
    m_comparingNote->show();
    compareInBackground(generation, earlier, later);
}

// The texts come by value because the coroutine outlives the call: update() passes references into
// m_versions, which may be gone with the dialog before the worker ends.
QCoro::Task<> CompareDialog::compareInBackground(quint64 generation, QString before,
                                                 QString after) {
    // The dialog can be destroyed during the wait below, and this pointer then turns null.
    QPointer<CompareDialog> self(this);
    QList<DiffPiece> pieces;
    try {
        // The job owns both texts and uses nothing of the dialog, so it can run on another thread.
        auto job = [before = std::move(before), after = std::move(after)]() {
            return WordDiff::compare(before, after);
        };
        pieces = co_await runOnWorker(nullptr, std::move(job));
    } catch (const Error &) {
        // Nothing to show beyond the empty views; the spinner stops below.
    }
    // The pointer is tested first, as reading m_generation needs a living dialog. An outdated run
    // leaves the spinner alone, because it now belongs to the newer pair or has already been
    // stopped by it.
    if (!self || generation != m_generation)
        co_return;
    m_pieces = std::move(pieces);
    m_comparing = false;
    showPieces();
    // Sent only after a background comparison, including one that failed and left no pieces; short
    // pairs finish inside update() without it.
    Q_EMIT compared();
}

void CompareDialog::showPieces() {
    m_spinner->hide();
    m_comparingNote->hide();
    // Unchanged text goes into all three views. For the pieces Same "a ", Removed "red", Added
    // "blue", the left pane reads "a red", the right one "a blue", and the inline view holds both
    // words in piece order.
    fill(m_beforeText, true, false);
    fill(m_afterText, false, true);
    fill(m_inlineText, true, true);
}

void CompareDialog::fill(QTextEdit *edit, bool showRemoved, bool showAdded) const {
    edit->clear();
    QTextCursor cursor(edit->document());
    // Groups the insertions into one edit, so the document is not laid out anew for every piece.
    cursor.beginEditBlock();
    QTextCharFormat plain;
    QTextCharFormat removed;
    removed.setBackground(tint(m_palette.destructive));
    removed.setForeground(m_palette.destructive);
    // Inline, a removal also reads as one without its colour.
    if (showAdded)
        removed.setFontStrikeOut(true);
    QTextCharFormat added;
    added.setBackground(tint(m_palette.success));
    added.setForeground(m_palette.success);
    for (const DiffPiece &piece : m_pieces) {
        switch (piece.kind) {
        case DiffPiece::Kind::Same:
            // The plain format is passed explicitly; otherwise the text would take on the colours
            // of the removed or added piece before it.
            cursor.insertText(piece.text, plain);
            break;
        case DiffPiece::Kind::Removed:
            if (showRemoved)
                cursor.insertText(piece.text, removed);
            break;
        case DiffPiece::Kind::Added:
            if (showAdded)
                cursor.insertText(piece.text, added);
            break;
        }
    }
    cursor.endEditBlock();
    // Starts the reader at the top, wherever the insertions left the view's own cursor.
    edit->moveCursor(QTextCursor::Start);
}

} // namespace quilltide
