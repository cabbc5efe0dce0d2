#pragma once

#include "ui/theme/themepalette.h"
#include "ui/widgets/pulsingbadge.h"
#include "ui/widgets/widthclass.h"

#include <QFrame>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

namespace quilltide {

class KeepCheckBar;
class Spinner;

// The right pane, "Refined Prompt": the result text (or, while it is empty, a short hint), the
// "Streaming..." and "Unsaved" marks, and the bookmark, copy and compress buttons. It holds no
// rules of its own: the workspace view sets every state.
class ResultPane final : public QFrame {
    Q_OBJECT
public:
    explicit ResultPane(QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);
    // Also names the main action in the empty hint as it then looks: the round arrow on the
    // handle in a wide column, the labelled button under the panes otherwise.
    void setWidthClass(WidthClass widthClass);
    QString emptyHint() const;

    // The whole text changed; programmatic, so it is not reported as an edit.
    void replaceText(const QString &text);
    // The text grew at its end (streaming): cost proportional to the piece, not the text.
    // Pieces that arrive within one turn of the event loop reach the box together, before
    // anything is drawn.
    void appendText(const QString &piece);
    // Writes pieces still waiting into the box now.
    void flushPending();
    // While streaming the box is read-only and follows the end of the text.
    void setStreaming(bool streaming);
    void setUnsaved(bool unsaved);
    void setBookmark(bool enabled, bool bookmarked);
    void setCopyEnabled(bool enabled);
    void setCopied(bool copied);
    void setCompress(bool enabled, bool alreadyCompressed, bool compressing);

    QPlainTextEdit *editor() const { return m_editor; }
    QToolButton *bookmarkButton() const { return m_bookmark; }
    QToolButton *copyButton() const { return m_copy; }
    QToolButton *compressButton() const { return m_compress; }
    QLabel *streamingBadge() const { return m_streamingBadge; }
    QWidget *unsavedMark() const { return m_unsaved; }
    QLabel *unsavedWord() const { return m_unsavedWord; }
    // What the keep-checks found for the shown version, under the text.
    KeepCheckBar *keepCheckBar() const { return m_keepBar; }
    bool showsEmptyHint() const;

Q_SIGNALS:
    // The user changed the text in the box.
    void edited(const QString &text);

private:
    void updateIcons();
    void showEditor(bool show);
    void followEnd();

    PulsingBadge *m_streamingBadge;
    QWidget *m_unsaved;
    QLabel *m_unsavedDot;
    QLabel *m_unsavedWord;
    QToolButton *m_bookmark;
    QToolButton *m_copy;
    QToolButton *m_compress;
    Spinner *m_compressSpinner;
    QStackedWidget *m_body;
    QLabel *m_emptyIcon;
    QLabel *m_emptyHow = nullptr;
    QPlainTextEdit *m_editor;
    KeepCheckBar *m_keepBar;
    ThemePalette m_palette;
    bool m_streaming = false;
    bool m_bookmarked = false;
    bool m_copied = false;
    bool m_compressing = false;
    bool m_syncing = false;
    bool m_empty = true;
    bool m_flushQueued = false;
    QString m_pending;
};

} // namespace quilltide
