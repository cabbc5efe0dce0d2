/*
 * Shows the refined prompt in an editor, or a hint while there is none, with status badges, header
 * buttons and the keep-check bar around it. Text arrives whole through replaceText() or in pieces
 * through appendText(), which gathers them in m_pending until flushPending() writes them in one
 * go. m_syncing marks the pane's own writes so that edited() leaves them out. While streaming, the
 * editor is read-only and the view follows the end. Button state is stored by the setters, and
 * updateIcons() draws the icons from it.
 */
#include "ui/workspace/resultpane.h"

#include "ui/widgets/flowlayout.h"
#include "ui/widgets/longlineguard.h"
#include "ui/widgets/paneheaderbutton.h"
#include "ui/widgets/pulsingbadge.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/svgicons.h"
#include "ui/workspace/keepcheckbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilltide {

namespace {

// Header buttons made with an empty label get their name here, for the pointer and for screen
// readers alike.
void setTip(QWidget *widget, const QString &tip) {
    widget->setToolTip(tip);
    widget->setAccessibleName(tip);
}

} // namespace

ResultPane::ResultPane(QWidget *parent)
    : QFrame(parent)
    , m_streamingBadge(new PulsingBadge(QStringLiteral("Streaming..."), this))
    , m_unsaved(new QWidget(this))
    , m_unsavedDot(new QLabel(m_unsaved))
    , m_unsavedWord(new QLabel(QStringLiteral("Unsaved"), m_unsaved))
    , m_bookmark(new PaneHeaderButton("resultBookmark", {}, this))
    , m_copy(new PaneHeaderButton("resultCopy", {}, this))
    , m_compress(new PaneHeaderButton("resultCompress", {}, this))
    , m_compressSpinner(new Spinner(14, m_compress))
    , m_body(new QStackedWidget(this))
    , m_emptyIcon(new QLabel(this))
    , m_editor(new QPlainTextEdit(this))
    , m_keepBar(new KeepCheckBar(this)) {
    setObjectName(QStringLiteral("resultPane"));
    setProperty("card", true);

    auto *title = new QLabel(QStringLiteral("Refined Prompt"), this);
    title->setObjectName(QStringLiteral("paneTitle"));

    m_unsaved->setObjectName(QStringLiteral("unsavedMark"));
    m_unsaved->setAccessibleName(QStringLiteral("Unsaved"));
    m_unsavedDot->setObjectName(QStringLiteral("unsavedDot"));
    m_unsavedDot->setFixedSize(6, 6);
    m_unsavedWord->setObjectName(QStringLiteral("unsavedWord"));
    auto *unsavedLayout = new QHBoxLayout(m_unsaved);
    unsavedLayout->setContentsMargins(0, 0, 0, 0);
    unsavedLayout->setSpacing(4);
    unsavedLayout->addWidget(m_unsavedDot);
    unsavedLayout->addWidget(m_unsavedWord);
    m_unsaved->hide();

    setTip(m_copy, QStringLiteral("Copy"));
    // The spinner is a child of the compress button and in no layout; setCompress() centres and
    // shows it.
    m_compressSpinner->hide();

    title->setWordWrap(true);
    auto *buttons = new QWidget(this);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(2);
    buttonRow->addWidget(m_bookmark);
    buttonRow->addWidget(m_copy);
    buttonRow->addWidget(m_compress);
    // In a narrow pane the badges and buttons go under the title, and the title wraps.
    auto *header = new FlowLayout(nullptr, 6);
    header->addWidget(title);
    header->addWidget(m_streamingBadge);
    header->addWidget(m_unsaved);
    header->addWidget(buttons);
    header->setAlignment(buttons, Qt::AlignRight);

    auto *empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("resultEmptyHint"));
    auto *first = new QLabel(QStringLiteral("Your refined prompt will appear here"), empty);
    first->setProperty("muted", true);
    m_emptyHow = new QLabel(QStringLiteral("Enter a prompt and click the arrow to refine"), empty);
    auto *second = m_emptyHow;
    second->setProperty("muted", true);
    second->setObjectName(QStringLiteral("smallText"));
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(first);
    emptyLayout->addWidget(second);
    emptyLayout->addStretch(1);
    first->setWordWrap(true);
    first->setAlignment(Qt::AlignCenter);
    second->setWordWrap(true);
    second->setAlignment(Qt::AlignCenter);

    m_editor->setObjectName(QStringLiteral("resultEditor"));
    m_editor->setAccessibleName(QStringLiteral("Refined Prompt"));
    LongLineGuard::watch(m_editor);
    m_editor->setTabChangesFocus(true);
    // A short pane scrolls the hint rather than cutting its lines.
    auto *emptyScroll = new QScrollArea(this);
    emptyScroll->setWidget(empty);
    emptyScroll->setWidgetResizable(true);
    emptyScroll->setFrameShape(QFrame::NoFrame);
    emptyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    emptyScroll->setFocusPolicy(Qt::NoFocus);
    emptyScroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() turns background filling on, so this has to come after it to let
    // the card show through.
    empty->setAutoFillBackground(false);
    // The order counts: page 0 is the hint and page 1 the editor, as showEditor() and
    // showsEmptyHint() expect.
    m_body->addWidget(emptyScroll);
    m_body->addWidget(m_editor);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 12);
    layout->setSpacing(8);
    layout->addLayout(header);
    layout->addWidget(m_body, 1);
    layout->addWidget(m_keepBar);

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // Text written by replaceText() or flushPending() also raises textChanged; passing it on
        // would report it as a user's edit.
        if (m_syncing)
            return;
        Q_EMIT edited(m_editor->toPlainText());
    });
    // There is nothing to act on yet, so the three buttons start disabled.
    setBookmark(false, false);
    setCompress(false, false, false);
    setCopyEnabled(false);
}

void ResultPane::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    m_compressSpinner->setColor(palette.foreground);
    m_keepBar->setPalette(palette);
    // The pixmap is made for the screen's pixel ratio to stay sharp, and in one palette's colour,
    // so a new palette needs a new one.
    m_emptyIcon->setPixmap(SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("sparkles")),
                                            palette.mutedForeground, 40, devicePixelRatioF()));
    updateIcons();
}

void ResultPane::setWidthClass(WidthClass widthClass) {
    // A narrow pane keeps the dot alone; the parent's accessible name still says Unsaved.
    m_unsavedWord->setVisible(widthClass != WidthClass::Narrow);
    m_keepBar->setWidthClass(widthClass);
    // Only the wide layout mentions the arrow; the others name the button by its label.
    m_emptyHow->setText(widthClass == WidthClass::Wide
                            ? QStringLiteral("Enter a prompt and click the arrow to refine")
                            : QStringLiteral("Enter a prompt and click \u201cRefine Prompt\u201d"));
}

QString ResultPane::emptyHint() const {
    return m_emptyHow->text();
}

void ResultPane::replaceText(const QString &text) {
    // The whole text supersedes pieces that have not been written yet.
    m_pending.clear();
    m_syncing = true;
    // Only a real difference is written, so the user's cursor survives echoes of their edits.
    if (m_editor->document()->characterCount() - 1 != text.size() ||
        m_editor->toPlainText() != text)
        m_editor->setPlainText(text);
    m_syncing = false;
    showEditor(!text.isEmpty());
    followEnd();
}

void ResultPane::appendText(const QString &piece) {
    if (piece.isEmpty())
        return;
    // Laying the text out once per turn rather than once per piece keeps a fast stream cheap.
    m_pending += piece;
    if (!m_flushQueued) {
        m_flushQueued = true;
        // Runs once control is back in the event loop: pieces "Hel" and "lo" added before that are
        // written as one "Hello". The flag stops the second from queueing another call.
        QMetaObject::invokeMethod(this, &ResultPane::flushPending, Qt::QueuedConnection);
    }
    showEditor(true);
}

void ResultPane::flushPending() {
    // Cleared before the empty check, since replaceText() may have dropped the pieces while this
    // call was queued; left set, it would keep later pieces from being flushed.
    m_flushQueued = false;
    if (m_pending.isEmpty())
        return;
    m_syncing = true;
    // A cursor of its own writes even while the editor is read-only, and leaves a selection made
    // earlier in the text alone.
    QTextCursor cursor(m_editor->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(m_pending);
    m_syncing = false;
    m_pending.clear();
    followEnd();
}

void ResultPane::setStreaming(bool streaming) {
    if (streaming == m_streaming)
        return;
    m_streaming = streaming;
    m_editor->setReadOnly(streaming);
    m_streamingBadge->setActive(streaming);
    // Jumps to the end when streaming starts; when it stops this does nothing and the view stays
    // put.
    followEnd();
}

void ResultPane::setUnsaved(bool unsaved) {
    m_unsaved->setVisible(unsaved);
}

void ResultPane::setBookmark(bool enabled, bool bookmarked) {
    m_bookmark->setEnabled(enabled);
    setTip(m_bookmark,
           bookmarked ? QStringLiteral("Remove bookmark") : QStringLiteral("Bookmark this prompt"));
    if (bookmarked != m_bookmarked) {
        m_bookmarked = bookmarked;
        updateIcons();
    }
}

void ResultPane::setCopyEnabled(bool enabled) {
    m_copy->setEnabled(enabled);
}

void ResultPane::setCopied(bool copied) {
    if (copied == m_copied)
        return;
    m_copied = copied;
    updateIcons();
}

void ResultPane::setCompress(bool enabled, bool alreadyCompressed, bool compressing) {
    m_compress->setEnabled(enabled);
    setTip(m_compress, alreadyCompressed ? QStringLiteral("Already compressed")
                                         : QStringLiteral("Compress and optimize prompt"));
    if (compressing != m_compressing) {
        m_compressing = compressing;
        // Centred by hand at each change: a 28 pixel button and a 14 pixel spinner give an offset
        // of 7.
        m_compressSpinner->move((m_compress->width() - m_compressSpinner->width()) / 2,
                                (m_compress->height() - m_compressSpinner->height()) / 2);
        m_compressSpinner->setVisible(compressing);
        updateIcons();
    }
}

bool ResultPane::showsEmptyHint() const {
    return m_body->currentIndex() == 0;
}

void ResultPane::updateIcons() {
    const QColor color = m_palette.foreground;
    const QString bookmark = SvgIcons::lucide(QStringLiteral("bookmark"));
    m_bookmark->setIcon(m_bookmarked ? SvgIcons::filledIcon(bookmark, color)
                                     : SvgIcons::icon(bookmark, color));
    m_copy->setIcon(SvgIcons::icon(
        SvgIcons::lucide(m_copied ? QStringLiteral("check") : QStringLiteral("copy")), color));
    // While compressing the spinner takes the icon's place.
    m_compress->setIcon(
        m_compressing ? QIcon()
                      : SvgIcons::icon(SvgIcons::lucide(QStringLiteral("minimize-2")), color));
}

void ResultPane::showEditor(bool show) {
    // m_empty is the opposite of show, so a match here means the right page is already up.
    if (show == !m_empty)
        return;
    m_empty = !show;
    // Read before the page changes, because hiding the editor takes its focus away; the pane then
    // takes it over rather than letting Qt pick another widget.
    const bool hadFocus = m_editor->hasFocus();
    m_body->setCurrentIndex(show ? 1 : 0);
    if (!show && hadFocus)
        setFocus();
}

// Called after text arrives, but moves the view only during a stream, so a user editing afterwards
// isn't scrolled away from their place.
void ResultPane::followEnd() {
    if (!m_streaming)
        return;
    QScrollBar *bar = m_editor->verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace quilltide
