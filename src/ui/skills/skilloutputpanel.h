#pragma once

#include "ui/theme/themepalette.h"
#include "ui/widgets/pulsingbadge.h"

#include <QFrame>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTabWidget;
class QToolButton;

namespace quilltide {

class SkillGenerator;

// The generator's right panel, "Generated Skill": the version and progress badges, the
// actions on the package, and a body showing the error, the package's files as tabs with the
// format warnings under them, the text streamed so far, or an empty state.
class SkillOutputPanel final : public QFrame {
    Q_OBJECT
public:
    enum class Page { Empty, Streamed, Package, Error };

    explicit SkillOutputPanel(SkillGenerator &generator, QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);

    Page page() const;
    QLabel *versionBadge() const { return m_versionBadge; }
    QLabel *generatingBadge() const { return m_generatingBadge; }
    QToolButton *copyButton() const { return m_copy; }
    QToolButton *saveFileButton() const { return m_saveFile; }
    QToolButton *zipButton() const { return m_zip; }
    QToolButton *libraryButton() const { return m_library; }
    // "Edit" makes the package's files editable; shown with a package.
    QToolButton *editButton() const { return m_edit; }
    // One button per library version of an opened skill, the shown one checked.
    QWidget *versionsRow() const { return m_versions; }
    QList<QToolButton *> versionButtons() const;
    // The file view of a tab.
    QPlainTextEdit *fileView(int index) const;
    QTabWidget *tabs() const { return m_tabs; }
    QPlainTextEdit *streamedView() const { return m_streamed; }
    QLabel *errorMessage() const { return m_errorMessage; }
    QWidget *warnings() const { return m_warnings; }
    QLabel *warningsText() const { return m_warningsText; }

private:
    void refresh();
    void rebuildTabs();
    void selectTab(const QString &label);
    void showStreamed(const QString &text);
    void updateIcons();
    void refreshVersions();

    SkillGenerator &m_generator;
    QLabel *m_versionBadge;
    PulsingBadge *m_generatingBadge;
    QToolButton *m_copy;
    QToolButton *m_saveFile;
    QToolButton *m_zip;
    QToolButton *m_library;
    QToolButton *m_edit;
    QWidget *m_versions;
    QStackedWidget *m_body;
    QLabel *m_emptyIcon;
    QPlainTextEdit *m_streamed;
    QWidget *m_packagePage;
    QTabWidget *m_tabs;
    QWidget *m_warnings;
    QLabel *m_warningsIcon;
    QLabel *m_warningsText;
    QLabel *m_errorMessage;
    ThemePalette m_palette;
    // The package the tabs show, so a refresh does not rebuild them.
    const void *m_shownPackage = nullptr;
    bool m_hasPackage = false;
    bool m_syncingTabs = false;
};

} // namespace quilltide
