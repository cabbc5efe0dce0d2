#pragma once

#include "desktop/desktopsender.h"
#include "model/captureorigin.h"
#include "refine/versionentry.h"
#include "ui/theme/themepalette.h"
#include "ui/widgets/twopaneview.h"
#include "ui/workspace/workspacemode.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>

class QSplitter;
class QStackedWidget;

namespace quilltide {

class AppStore;
class BottomBar;
class CompareActionButton;
class CompareDialog;
class DeleteVersionDialog;
class HostServices;
class InputPane;
class ManageTagsDialog;
class MainActionButton;
class ModelComparisonDialog;
class ProviderSetupGuide;
class RefineWorkspace;
class ResultPane;
class SendStatus;
class SkillGenerator;
class SkillGeneratorView;
class ThemeManager;
class VersionsBar;
class WorkspaceTopBar;

// The refine workspace on screen: top bar, then either the readiness notice, the two panes
// with the main action, the versions bar and the bottom bar, or (in the second mode) the skill
// generator, whose state lives and dies with this workspace unless a generation still runs. It
// binds every control to one RefineWorkspace and to the store, and owns the workspace's interface
// state (the copy check marks, the send status, the pending delete confirmation).
class WorkspaceView final : public QWidget {
    Q_OBJECT
public:
    enum class CopySource { None, Input, Result, Bottom };

    static constexpr std::chrono::milliseconds kCopiedTime{2000};

    // `host` is null outside the host (the interface's own clipboard is used then). A
    // `skillGenerator` released by an earlier view is taken over; otherwise a fresh one is made.
    WorkspaceView(RefineWorkspace &workspace, AppStore &store, HostServices *host,
                  ThemeManager &themes, QWidget *parent = nullptr,
                  SkillGenerator *skillGenerator = nullptr);
    ~WorkspaceView() override;

    RefineWorkspace &workspace() const { return m_workspace; }

    void setWidthClass(WidthClass widthClass);
    // Puts a captured text into the input box.
    void setInputText(const QString &text);
    // The window the text being worked on was captured from; offered as the first send target.
    void setCaptureOrigin(std::optional<CaptureOrigin> origin);
    const std::optional<CaptureOrigin> &captureOrigin() const { return m_sender.captureOrigin(); }

    // A provider is ready: ollama, or the active provider has a key.
    bool providerReady() const;
    bool showsPanes() const;
    // The skill generator's panels are shown: generator mode with a ready provider.
    bool showsSkillGenerator() const;
    WorkspaceMode mode() const { return m_mode; }
    void setMode(WorkspaceMode mode);
    SkillGenerator *skillGenerator() const { return m_skillGenerator; }
    // Hands the generator (a generation still running) to the caller, for the next view; this
    // view is to be deleted next.
    SkillGenerator *releaseSkillGenerator();
    // Made on first use.
    SkillGeneratorView *skillGeneratorView();
    CopySource copiedButton() const { return m_copied; }

    // Asks to delete version `index`: v1 is refused with a toast, the others open the
    // confirmation first.
    void requestDeleteVersion(int index);
    DeleteVersionDialog *deleteDialog() const;
    // Opens "Manage Tags" for version `index` of the active chat.
    void requestTags(int index);
    // Made on first use and kept, so the tag picker keeps its chosen colour.
    ManageTagsDialog *tagsDialog() const;
    // Opens the comparison of versions `before` and `after`, metered figures following once
    // loaded.
    void openCompare(int before, int after);
    CompareDialog *compareDialog() const;
    // Opens "Compare models" on the workspace's input and template; does nothing while a call
    // runs or when there is nothing to send.
    void openModelComparison();
    ModelComparisonDialog *modelComparison() const;
    CompareActionButton *compareAction() const { return m_compareAction; }
    CompareActionButton *wideCompareAction() const { return m_wideCompareAction; }

    WorkspaceTopBar *topBar() const { return m_topBar; }
    ProviderSetupGuide *setupGuide() const { return m_guide; }
    InputPane *inputPane() const { return m_input; }
    ResultPane *resultPane() const { return m_result; }
    MainActionButton *mainAction() const { return m_mainAction; }
    MainActionButton *wideMainAction() const { return m_wideMainAction; }
    QSplitter *splitter() const { return m_panes->splitter(); }
    VersionsBar *versionsBar() const { return m_versions; }
    BottomBar *bottomBar() const { return m_bottom; }
    SendStatus *sendStatus() const { return m_sendStatus; }

Q_SIGNALS:
    // A call failed; the window shows the provider error dialog.
    void providerError(const QString &message);
    // The setup guide asks for the provider settings dialog.
    void providerSettingsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyPalette(const ThemePalette &palette);
    void refreshState();
    void refreshResultState();
    void onResultAppended(const QString &piece);
    void onInputEdited();
    // The active chat's versions as shown: without keep-checks while they are switched off.
    QList<VersionEntry> shownVersions() const;
    // The keep-checks of the selected version under the result, or nothing.
    void refreshKeepCheck();
    // Highlights the items the selected version dropped in the input box.
    void showDroppedItems();
    void startRefine();
    void send(const QString &targetId);
    void copy(const QString &text, CopySource source);
    QCoro::Task<> copyText(QString text, CopySource source);
    QCoro::Task<> paste();
    void showCopied(CopySource source);
    QCoro::Task<> loadCompareUsage(QString chatId, QList<VersionEntry> versions);

    RefineWorkspace &m_workspace;
    AppStore &m_store;
    HostServices *m_host;
    ThemeManager &m_themes;
    DesktopSender m_sender;
    SendStatus *m_sendStatus;

    WorkspaceTopBar *m_topBar;
    QStackedWidget *m_body;
    ProviderSetupGuide *m_guide = nullptr;
    TwoPaneView *m_panes = nullptr;
    InputPane *m_input = nullptr;
    ResultPane *m_result = nullptr;
    MainActionButton *m_mainAction = nullptr;
    MainActionButton *m_wideMainAction = nullptr;
    CompareActionButton *m_compareAction = nullptr;
    CompareActionButton *m_wideCompareAction = nullptr;
    VersionsBar *m_versions = nullptr;
    BottomBar *m_bottom = nullptr;
    QPointer<DeleteVersionDialog> m_deleteDialog;
    QPointer<ManageTagsDialog> m_tagsDialog;
    QPointer<CompareDialog> m_compareDialog;
    QPointer<ModelComparisonDialog> m_modelComparison;
    SkillGenerator *m_skillGenerator;
    SkillGeneratorView *m_skillView = nullptr;
    WorkspaceMode m_mode = WorkspaceMode::Refine;
    WidthClass m_widthClass = WidthClass::Wide;

    CopySource m_copied = CopySource::None;
    QTimer m_copiedTimer;
    bool m_syncingInput = false;
    bool m_resultEmpty = true;
};

} // namespace quilltide
