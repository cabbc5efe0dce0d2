#pragma once

#include "refine/keepchecks/keepreport.h"
#include "ui/theme/themepalette.h"
#include "ui/widgets/widthclass.h"

#include <QFrame>

#include <optional>

class QGridLayout;
class QLabel;
class QToolButton;

namespace quilltide {

// Under the result: what the keep-checks found for the shown version. A quiet line when the
// result kept everything ("✓ kept 3 placeholders"), a warning chip naming what it dropped with
// "Retry keeping them" and "Show" otherwise. It only informs: nothing waits on it.
class KeepCheckBar final : public QFrame {
    Q_OBJECT
public:
    explicit KeepCheckBar(QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);
    // nullopt hides the bar.
    void setReport(const std::optional<KeepReport> &report);
    // Retry needs a provider and no call running; Show needs the items in the input box.
    void setActions(bool canRetry, bool canShow);
    // In a narrow column the actions show their icons only, named by their tooltips.
    void setWidthClass(WidthClass widthClass);

    bool showsWarning() const { return m_warning; }
    // The whole line; the label shows it cut to its width.
    const QString &text() const { return m_line; }
    QLabel *textLabel() const { return m_text; }
    QToolButton *retryButton() const { return m_retry; }
    QToolButton *showButton() const { return m_show; }

Q_SIGNALS:
    void retryRequested();
    void showRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyStyle();
    void elide();
    void placeParts(bool narrow);

    QLabel *m_text;
    QToolButton *m_retry;
    QToolButton *m_show;
    QGridLayout *m_layout;
    ThemePalette m_palette;
    QString m_line;
    bool m_warning = false;
};

} // namespace quilltide
