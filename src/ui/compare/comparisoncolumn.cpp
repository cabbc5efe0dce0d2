/*
 * Shows one pair's answers by reading them from the shared runner, addressed by column index and
 * by the repeat whose tab is selected. The runner's signals reach every column, so each handler
 * first drops what belongs to another one. Streamed pieces are collected in m_pending and written
 * to the view by a queued flush, while a replacement goes to the view at once. Status, figures,
 * similarity and the keep button are all derived again in refresh() whenever the runner reports a
 * change.
 */
#include "ui/compare/comparisoncolumn.h"

#include "refine/compare/comparisonrunner.h"
#include "ui/compare/comparisonfiguretext.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace quilltide {

namespace {

// Plain text matters because the status label can show answer.error, where markup would otherwise
// be rendered instead of displayed.
QLabel *smallLabel(const QString &name, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("muted", true);
    label->setAccessibleName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The column must be a valid index into runner.pairs(), which is read here without a check. The
// runner is held by reference and has to stay alive as long as this widget uses it.
ComparisonColumn::ComparisonColumn(ComparisonRunner &runner, int column, QWidget *parent)
    : QFrame(parent)
    , m_runner(runner)
    , m_column(column)
    , m_heading(new QLabel(this))
    , m_runs(new QTabBar(this))
    , m_status(smallLabel(QStringLiteral("Status"), this))
    , m_answer(new QPlainTextEdit(this))
    , m_figures(smallLabel(QStringLiteral("Figures"), this))
    , m_similarity(smallLabel(QStringLiteral("Similarity"), this))
    , m_keep(new QPushButton(QStringLiteral("Keep as version"), this)) {
    setObjectName(QStringLiteral("comparisonColumn"));
    setFrameShape(QFrame::StyledPanel);
    const QString label = runner.pairs().at(column).label();
    setAccessibleName(label);
    m_heading->setText(label);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setAccessibleName(label);
    m_heading->setProperty("heading", true);

    m_runs->setAccessibleName(QStringLiteral("Runs"));
    m_runs->setExpanding(false);
    m_runs->setDrawBase(false);
    for (int repeat = 0; repeat < runner.repeats(); ++repeat)
        m_runs->addTab(QStringLiteral("Run %1").arg(repeat + 1));
    // With one repeat the tab still exists, so the shown index is 0, but there is nothing to
    // choose.
    m_runs->setVisible(runner.repeats() > 1);

    m_answer->setReadOnly(true);
    m_answer->setAccessibleName(QStringLiteral("Answer of %1").arg(label));
    m_answer->setPlaceholderText(QStringLiteral("The answer will appear here"));
    m_keep->setAccessibleName(m_keep->text());
    m_keep->setAutoDefault(false);
    m_keep->setToolTip(QStringLiteral("Store this answer as a new version"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    layout->addWidget(m_heading);
    layout->addWidget(m_runs);
    layout->addWidget(m_status);
    layout->addWidget(m_answer, 1);
    layout->addWidget(m_figures);
    layout->addWidget(m_similarity);
    layout->addWidget(m_keep);

    connect(m_runs, &QTabBar::currentChanged, this, [this] {
        // Waiting pieces belong to the repeat just left; a flush already queued would otherwise
        // add them to the one now shown.
        m_pending.clear();
        const int repeat = shownRepeat();
        if (repeat >= 0)
            m_answer->setPlainText(m_runner.answer(m_column, repeat).prompt);
        refresh();
    });
    connect(m_keep, &QPushButton::clicked, this,
            [this] { Q_EMIT keepRequested(m_column, shownRepeat()); });
    connect(&runner, &ComparisonRunner::answerAppended, this, &ComparisonColumn::onAppended);
    connect(&runner, &ComparisonRunner::answerReplaced, this, &ComparisonColumn::onReplaced);
    // The repeat is ignored on purpose of scope: the similarity covers the whole column, so a
    // change in a hidden repeat can matter too.
    connect(&runner, &ComparisonRunner::answerChanged, this, [this](int column, int) {
        if (column == m_column)
            refresh();
    });
    refresh();
}

int ComparisonColumn::shownRepeat() const {
    // A tab bar without tabs reports -1, which is raised to 0 so that it can serve as a repeat
    // index.
    return std::max(0, m_runs->currentIndex());
}

void ComparisonColumn::showRepeat(int repeat) {
    m_runs->setCurrentIndex(repeat);
}

// Queues one flush for the first piece and lets later ones join it: three pieces arriving before
// the event loop runs again become a single insertion.
void ComparisonColumn::onAppended(int column, int repeat, const QString &piece) {
    if (column != m_column || repeat != shownRepeat())
        return;
    m_pending += piece;
    if (!m_flushQueued) {
        m_flushQueued = true;
        // The call is bound to this object, so Qt drops it if the column is deleted before the
        // event loop gets to it.
        QMetaObject::invokeMethod(this, &ComparisonColumn::flushPending, Qt::QueuedConnection);
    }
}

void ComparisonColumn::onReplaced(int column, int repeat, const QString &text) {
    if (column != m_column || repeat != shownRepeat())
        return;
    // The new text stands for everything so far, so older pieces must not follow it. A flush still
    // queued then finds nothing to do.
    m_pending.clear();
    m_answer->setPlainText(text);
    followEnd();
}

void ComparisonColumn::flushPending() {
    // Reset before the early return; otherwise an empty flush would leave the flag set and no
    // later piece would ever be written.
    m_flushQueued = false;
    if (m_pending.isEmpty())
        return;
    // Editing through the document works although the view is read-only, and it adds the new text
    // without setting the whole answer again.
    QTextCursor cursor(m_answer->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(m_pending);
    m_pending.clear();
    followEnd();
}

void ComparisonColumn::followEnd() {
    QScrollBar *bar = m_answer->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Derives every label and the button from the shown answer and leaves the answer's text alone, so
// it can run at any time without disturbing the stream.
void ComparisonColumn::refresh() {
    const ComparisonAnswer &answer = m_runner.answer(m_column, shownRepeat());
    using State = ComparisonAnswer::State;
    QString status;
    switch (answer.state) {
    case State::Waiting:
        status = QStringLiteral("Waiting…");
        break;
    case State::Streaming:
        status = answer.figures.firstTokenMs ? QStringLiteral("Streaming…")
                                             : QStringLiteral("Waiting for the first token…");
        break;
    case State::Failed:
        status = answer.error;
        break;
    case State::Stopped:
        status = QStringLiteral("Stopped");
        break;
    case State::Done:
        // A finished answer with text leaves the status empty, which hides the label below.
        if (answer.text.isEmpty())
            status = QStringLiteral("The provider sent an empty answer");
        break;
    }
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    m_status->setProperty("error", answer.state == State::Failed);
    m_answer->setVisible(answer.state != State::Failed);

    const bool done = answer.state == State::Done;
    // The figures are formatted once the answer is done; until then the label may hold older text,
    // but it stays hidden.
    if (done)
        m_figures->setText(ComparisonFigureText::timing(answer.figures) + QLatin1Char('\n') +
                           ComparisonFigureText::tokens(answer.figures) + QStringLiteral(" · ") +
                           ComparisonFigureText::cost(answer.figures));
    m_figures->setVisible(done);

    const QString similarity = ComparisonFigureText::similarity(m_runner.similarity(m_column));
    m_similarity->setText(similarity);
    m_similarity->setVisible(!similarity.isEmpty());

    // An answer can be kept once, and just when it is complete and has text; a stopped or failed
    // one cannot.
    m_keep->setEnabled(done && !answer.text.isEmpty() && !answer.kept);
    m_keep->setText(answer.kept ? QStringLiteral("Kept") : QStringLiteral("Keep as version"));
    m_keep->setAccessibleName(m_keep->text());
}

} // namespace quilltide
