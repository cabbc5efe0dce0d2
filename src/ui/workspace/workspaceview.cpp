/*
 * Joins the refine workspace, the store and the host to the widgets of the workspace: the setup
 * guide, the two panes with their bars, and the skill generator. User actions go to
 * RefineWorkspace or AppStore, and their signals come back through refreshState, which picks the
 * page and then lets refreshResultState and refreshKeepCheck work out what is enabled or shown.
 * Text takes its own path: edits go to the workspace as they happen, replaced text is set whole,
 * and streamed text is appended piece by piece. Dialogs belong to the window, so the view tracks
 * and deletes them itself. Clipboard and usage calls are coroutines that check for vanished
 * objects after waiting.
 */
#include "ui/workspace/workspaceview.h"

#include "desktop/sendstatus.h"
#include "host/error.h"
#include "host/hostservices.h"
#include "host/logging.h"
#include "refine/compare/comparisonrequest.h"
#include "refine/keepchecks/keepsummary.h"
#include "refine/refineworkspace.h"
#include "refine/skills/skillgenerator.h"
#include "refine/versionusage.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "ui/compare/compareactionbutton.h"
#include "ui/compare/modelcomparisondialog.h"
#include "ui/providers/providersetupguide.h"
#include "ui/skills/skillgeneratorview.h"
#include "ui/tags/managetagsdialog.h"
#include "ui/tags/tagpicker.h"
#include "ui/theme/thememanager.h"
#include "ui/widgets/tabchain.h"
#include "ui/workspace/bottombar.h"
#include "ui/workspace/comparedialog.h"
#include "ui/workspace/deleteversiondialog.h"
#include "ui/workspace/inputpane.h"
#include "ui/workspace/keepcheckbar.h"
#include "ui/workspace/mainactionbutton.h"
#include "ui/workspace/resultpane.h"
#include "ui/workspace/versionsbar.h"
#include "ui/workspace/workspacetopbar.h"

#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilltide {

namespace {

// Below this height the panes stop shrinking, and the scroll area around the refine page starts to
// scroll.
constexpr int kMinimumPanesHeight = 160;

// The values are the indexes of the pages in m_body, so pages must be added in this order; the
// skill page joins last, on first use.
enum Page { NoticePage, RefinePage, SkillPage };

// Outside the host a download lands in the Downloads folder, never over an existing file.
void saveToDownloads(const QString &fileName, const QByteArray &bytes) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QFileInfo name(fileName);
    QString path = folder + QLatin1Char('/') + fileName;
    // Counts up until the name is free: with "report.md" and "report (1).md" present, the file
    // becomes "report (2).md".
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = QStringLiteral("%1/%2 (%3).%4")
                   .arg(folder, name.completeBaseName())
                   .arg(n)
                   .arg(name.suffix());
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves no half-written download behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        qCWarning(lcUi).noquote() << "Failed to download:" << path << file.errorString();
}

} // namespace

WorkspaceView::WorkspaceView(RefineWorkspace &workspace, AppStore &store, HostServices *host,
                             ThemeManager &themes, QWidget *parent, SkillGenerator *skillGenerator)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_store(store)
    , m_host(host)
    , m_themes(themes)
    , m_sender(host)
    , m_sendStatus(new SendStatus(this))
    , m_topBar(new WorkspaceTopBar(store, host, this))
    , m_body(new QStackedWidget(this))
    , m_skillGenerator(skillGenerator ? skillGenerator
                                      : new SkillGenerator(store, host, workspace.toasts(), this)) {
    setObjectName(QStringLiteral("workspaceView"));
    // A generator passed in by the caller becomes the view's child here, like one made above, and
    // is deleted with the view unless releaseSkillGenerator hands it out first.
    m_skillGenerator->setParent(this);

    // Every widget is made in the parent it stays in: under the application's style sheet a
    // widget that moves is styled again with all its children, which cost the first frame
    // more than making them.
    auto *noticePage = new QWidget(m_body);
    m_guide = new ProviderSetupGuide(host, noticePage, themes.palette());
    auto *noticeLayout = new QVBoxLayout(noticePage);
    // The guide keeps its own margins; a narrow column has no room for two sets.
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    // The guide takes the whole page and centres its own column: a scroll area asks for no
    // more than a few hundred pixels, so between stretches it was cut short in a tall window.
    noticeLayout->addWidget(m_guide, 1);
    connect(m_guide, &ProviderSetupGuide::configureRequested, this,
            &WorkspaceView::providerSettingsRequested);

    // In a short window the page scrolls rather than crushing the panes or cutting the bars.
    auto *refineScroll = new QScrollArea(m_body);
    auto *refinePage = new QWidget(refineScroll->viewport());
    m_panes = new TwoPaneView(refinePage);
    m_input = new InputPane(m_panes->splitter());
    m_result = new ResultPane(m_panes->splitter());
    m_mainAction = new MainActionButton(MainActionButton::Shape::Round, m_panes);
    m_wideMainAction = new MainActionButton(MainActionButton::Shape::Wide, m_panes);
    m_compareAction = new CompareActionButton(CompareActionButton::Shape::Round, m_panes);
    m_wideCompareAction = new CompareActionButton(CompareActionButton::Shape::Wide, m_panes);
    m_versions = new VersionsBar(refinePage);
    m_bottom = new BottomBar(refinePage);

    m_panes->setActions(m_mainAction, m_wideMainAction);
    m_panes->setSecondaryActions(m_compareAction, m_wideCompareAction);
    // Tab reads the panes as they stand: each pane's buttons over its text, the round actions
    // on the divider between the two, the wide ones under them, then the bars.
    setTabChain({m_input->pasteButton(), m_input->copyButton(), m_input->clearButton(),
                 m_input->editor(), m_mainAction, m_compareAction, m_result->bookmarkButton(),
                 m_result->copyButton(), m_result->compressButton(), m_result->editor(),
                 m_wideMainAction, m_wideCompareAction, m_versions->previousButton()});
    // Ctrl+Enter runs the main action from the input box; Escape stops a running call.
    m_input->editor()->installEventFilter(this);
    m_result->editor()->installEventFilter(this);

    auto *refineLayout = new QVBoxLayout(refinePage);
    refineLayout->setContentsMargins(0, 0, 0, 0);
    refineLayout->setSpacing(0);
    refineLayout->addWidget(m_panes, 1);
    refineLayout->addWidget(m_versions);
    refineLayout->addWidget(m_bottom);

    m_panes->splitter()->setMinimumHeight(kMinimumPanesHeight);
    refineScroll->setObjectName(QStringLiteral("refineScroll"));
    refineScroll->setWidget(refinePage);
    refineScroll->setWidgetResizable(true);
    refineScroll->setFrameShape(QFrame::NoFrame);
    refineScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    refineScroll->setFocusPolicy(Qt::NoFocus);
    refineScroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget switches background filling on for its widget, so this must come
    // after that call or the page would be filled again.
    refinePage->setAutoFillBackground(false);

    // These two take indexes 0 and 1, matching NoticePage and RefinePage.
    m_body->addWidget(noticePage);
    m_body->addWidget(refineScroll);
    m_skillGenerator->setLocalDownload(&saveToDownloads);
    m_skillGenerator->setLocalClipboard(
        [](const QString &text) { QGuiApplication::clipboard()->setText(text); });
    connect(m_topBar, &WorkspaceTopBar::modeRequested, this, &WorkspaceView::setMode);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_topBar);
    layout->addWidget(m_body, 1);

    m_copiedTimer.setSingleShot(true);
    m_copiedTimer.setInterval(kCopiedTime);
    connect(&m_copiedTimer, &QTimer::timeout, this, [this] { showCopied(CopySource::None); });

    // Controls to the workspace.
    connect(m_input->editor(), &QPlainTextEdit::textChanged, this, &WorkspaceView::onInputEdited);
    connect(m_input->pasteButton(), &QToolButton::clicked, this, [this] { paste(); });
    // The text comes from the workspace rather than the editor; the source tells showCopied which
    // button confirms the copy.
    connect(m_input->copyButton(), &QToolButton::clicked, this,
            [this] { copy(m_workspace.inputText(), CopySource::Input); });
    connect(m_input->clearButton(), &QToolButton::clicked, this,
            [this] { m_workspace.setInputText(QString()); });
    connect(m_mainAction, &QPushButton::clicked, this, &WorkspaceView::startRefine);
    connect(m_wideMainAction, &QPushButton::clicked, this, &WorkspaceView::startRefine);
    connect(m_compareAction, &QPushButton::clicked, this, &WorkspaceView::openModelComparison);
    connect(m_wideCompareAction, &QPushButton::clicked, this, &WorkspaceView::openModelComparison);
    // Ctrl+Shift+Enter anywhere in the refine page, the input box included.
    for (const QKeySequence &keys :
         {CompareActionButton::shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(keys, refinePage);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &WorkspaceView::openModelComparison);
    }
    connect(m_result, &ResultPane::edited, this,
            [this](const QString &text) { m_workspace.setResultText(text); });
    // This button passes the chat alone, while the one in the versions bar below adds the selected
    // version's index.
    connect(m_result->bookmarkButton(), &QToolButton::clicked, this, [this] {
        if (const auto chatId = m_workspace.activeChatId())
            m_store.toggleBookmark(*chatId);
    });
    connect(m_result->copyButton(), &QToolButton::clicked, this,
            [this] { copy(m_workspace.resultText(), CopySource::Result); });
    connect(m_result->compressButton(), &QToolButton::clicked, this,
            [this] { m_workspace.compress(); });
    connect(m_result->keepCheckBar(), &KeepCheckBar::retryRequested, this,
            [this] { m_workspace.retryKeeping(); });
    connect(m_result->keepCheckBar(), &KeepCheckBar::showRequested, this,
            &WorkspaceView::showDroppedItems);
    connect(m_versions, &VersionsBar::selectRequested, this,
            [this](int index) { m_workspace.selectVersion(index); });
    connect(m_versions, &VersionsBar::deleteRequested, this, &WorkspaceView::requestDeleteVersion);
    connect(m_versions, &VersionsBar::tagsRequested, this, &WorkspaceView::requestTags);
    connect(m_versions, &VersionsBar::bookmarkRequested, this, [this] {
        if (const auto chatId = m_workspace.activeChatId())
            m_store.toggleBookmark(*chatId, m_workspace.selectedIndex());
    });
    connect(m_versions, &VersionsBar::saveRequested, this,
            [this] { m_workspace.saveVersionEdit(); });
    connect(m_versions, &VersionsBar::reviseRequested, this, [this] { m_workspace.revise(); });
    connect(m_versions, &VersionsBar::compareRequested, this, &WorkspaceView::openCompare);
    connect(m_bottom, &BottomBar::sendRequested, this, &WorkspaceView::send);
    connect(m_bottom, &BottomBar::copyRequested, this,
            [this] { copy(m_workspace.resultText(), CopySource::Bottom); });
    connect(m_sendStatus, &SendStatus::messageChanged, m_bottom, [this](const QString &message) {
        m_bottom->setStatus(message, m_sendStatus->succeeded());
    });

    // The workspace and the store to the controls.
    connect(&m_workspace, &RefineWorkspace::inputTextChanged, this, [this](const QString &text) {
        // Typed text comes back here already in the editor, and setting it again would move the
        // cursor and drop the undo history. Text from elsewhere is set with m_syncingInput on, so
        // that onInputEdited does not send it back to the workspace.
        if (m_input->editor()->toPlainText() != text) {
            m_syncingInput = true;
            m_input->editor()->setPlainText(text);
            m_syncingInput = false;
        }
        refreshResultState();
    });
    connect(&m_workspace, &RefineWorkspace::resultTextReplaced, this, [this](const QString &text) {
        m_result->replaceText(text);
        refreshResultState();
    });
    // Streamed pieces skip the full replacement above, which would set the whole growing text
    // again for each piece.
    connect(&m_workspace, &RefineWorkspace::resultTextAppended, this,
            &WorkspaceView::onResultAppended);
    connect(&m_workspace, &RefineWorkspace::stateChanged, this, &WorkspaceView::refreshState);
    connect(&m_workspace, &RefineWorkspace::providerError, this, &WorkspaceView::providerError);
    connect(&m_store, &AppStore::settingsChanged, this, &WorkspaceView::refreshState);
    connect(&m_store, &AppStore::historyChanged, this, &WorkspaceView::refreshState);
    connect(&m_store, &AppStore::loadStateChanged, this, &WorkspaceView::refreshState);
    connect(&m_themes, &ThemeManager::effectiveThemeChanged, this,
            [this] { applyPalette(m_themes.palette()); });

    // The signals connected above report later changes only, so the present palette, texts and
    // state are brought in by hand once.
    applyPalette(m_themes.palette());
    m_input->editor()->setPlainText(m_workspace.inputText());
    m_result->replaceText(m_workspace.resultText());
    refreshState();
}

// The dialogs are children of the window, not of this view, and would outlive it along with the
// references they were given. One that has already closed and been deleted has a null pointer
// here.
WorkspaceView::~WorkspaceView() {
    if (m_deleteDialog)
        delete m_deleteDialog.data();
    if (m_tagsDialog)
        delete m_tagsDialog.data();
    if (m_compareDialog)
        delete m_compareDialog.data();
    if (m_modelComparison)
        delete m_modelComparison.data();
}

// Hands the generator to the caller, who owns it from then on. Its connections to the view are cut
// and its parent is cleared, so the view's end does not touch it. Afterwards m_skillGenerator is
// null, and skillGeneratorView dereferences it, so the skill page must not be opened again.
SkillGenerator *WorkspaceView::releaseSkillGenerator() {
    // The generator view goes first: it refers to the generator until it is deleted.
    delete m_skillView;
    m_skillView = nullptr;
    m_skillGenerator->disconnect(this);
    m_skillGenerator->setParent(nullptr);
    return std::exchange(m_skillGenerator, nullptr);
}

void WorkspaceView::setWidthClass(WidthClass widthClass) {
    m_panes->setWidthClass(widthClass);
    m_topBar->setWidthClass(widthClass);
    m_result->setWidthClass(widthClass);
    m_versions->setWidthClass(widthClass);
    m_bottom->setWidthClass(widthClass);
    if (m_skillView)
        m_skillView->setWidthClass(widthClass);
    // Kept for a skill generator view that does not exist yet; skillGeneratorView applies it when
    // it makes one.
    m_widthClass = widthClass;
    m_guide->setCompact(widthClass == WidthClass::Narrow);
}

// Sets the workspace only; the editor follows through inputTextChanged.
void WorkspaceView::setInputText(const QString &text) {
    m_workspace.setInputText(text);
}

// The sender must have the origin first, because the target shown in the bottom bar is derived
// from it.
void WorkspaceView::setCaptureOrigin(std::optional<CaptureOrigin> origin) {
    m_sender.setCaptureOrigin(std::move(origin));
    m_bottom->setOriginTarget(m_sender.originTarget());
}

// Ollama counts as ready without a key; the other providers need a key that is not empty.
bool WorkspaceView::providerReady() const {
    return m_store.settings().provider == ProviderId::ollama ||
           !m_store.getActiveApiKey().isEmpty();
}

// Asks the page in front, not m_mode: in Refine mode the setup guide may be showing instead of the
// panes.
bool WorkspaceView::showsPanes() const {
    return m_body->currentIndex() == RefinePage;
}

bool WorkspaceView::showsSkillGenerator() const {
    return m_body->currentIndex() == SkillPage;
}

// The mode is remembered even while the setup guide is up; its page then appears once the provider
// is ready.
void WorkspaceView::setMode(WorkspaceMode mode) {
    m_mode = mode;
    refreshState();
}

// Index 0 goes straight to the workspace, while a later version is deleted only after the user
// accepts the dialog. A second request closes the dialog still open, so one question stands at a
// time.
void WorkspaceView::requestDeleteVersion(int index) {
    if (index == 0) {
        m_workspace.deleteVersion(0);
        return;
    }
    if (m_deleteDialog)
        m_deleteDialog->close();
    auto *dialog = new DeleteVersionDialog(index, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the deletion hangs on the accepted signal and the index is
    // captured for it.
    connect(dialog, &QDialog::accepted, this, [this, index] { m_workspace.deleteVersion(index); });
    m_deleteDialog = dialog;
    dialog->open();
}

DeleteVersionDialog *WorkspaceView::deleteDialog() const {
    return m_deleteDialog;
}

// One dialog is made on first use and filled anew for each version, so unlike the others it is not
// deleted on close. An index outside the list is ignored.
void WorkspaceView::requestTags(int index) {
    const QList<VersionEntry> entries = m_workspace.versions();
    if (index < 0 || index >= entries.size())
        return;
    if (!m_tagsDialog)
        m_tagsDialog = new ManageTagsDialog(m_store, m_themes, window());
    // A save under way still belongs to the version shown, so the dialog is not switched to
    // another one until it is done.
    if (m_tagsDialog->saving())
        return;
    const VersionEntry &entry = entries.at(index);
    m_tagsDialog->setVersion(entry.id, entry.versionType, entry.tags);
    m_tagsDialog->open();
    m_tagsDialog->picker()->addButton()->setFocus(Qt::OtherFocusReason);
}

ManageTagsDialog *WorkspaceView::tagsDialog() const {
    return m_tagsDialog;
}

// The checks are removed from a copy of the list, so the stored ones come back when the setting is
// switched on again.
QList<VersionEntry> WorkspaceView::shownVersions() const {
    QList<VersionEntry> entries = m_workspace.versions();
    // Switched off, the checks are shown nowhere, stored ones included.
    if (!m_store.settings().keepChecks)
        for (VersionEntry &entry : entries)
            entry.keepCheck.reset();
    return entries;
}

// Both indexes are checked against the list as it is now, since the request may come from an older
// one. With two versions 0 and 1 pass, while 2 opens nothing.
void WorkspaceView::openCompare(int before, int after) {
    const QList<VersionEntry> entries = shownVersions();
    const auto chatId = m_workspace.activeChatId();
    const auto valid = [&entries](int index) {
        return index >= 0 && index < entries.size();
    };
    if (entries.size() < 2 || !chatId || !valid(before) || !valid(after))
        return;
    if (m_compareDialog)
        m_compareDialog->close();
    auto *dialog = new CompareDialog(entries, before, after, m_themes.palette(), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_compareDialog = dialog;
    dialog->open();
    // Runs after m_compareDialog is set, because the coroutine takes its guarded pointer from
    // there; the dialog is already open and gets its figures when they arrive.
    loadCompareUsage(*chatId, entries);
}

CompareDialog *WorkspaceView::compareDialog() const {
    return m_compareDialog;
}

// There is at most one model comparison: asking again brings the open one to the front instead of
// starting another.
void WorkspaceView::openModelComparison() {
    if (m_modelComparison) {
        m_modelComparison->raise();
        m_modelComparison->activateWindow();
        return;
    }
    // The keyboard shortcut does not go through the buttons, so the conditions that disable them
    // are checked here as well.
    if (!showsPanes() || m_workspace.isBusy() || !m_compareAction->isEnabled())
        return;
    const std::optional<ComparisonRequest> request =
        ComparisonRequest::fromWorkspace(m_workspace, m_store);
    if (!request)
        return;
    auto *dialog =
        new ModelComparisonDialog(m_store, m_host, m_workspace.database(), *request, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ModelComparisonDialog::kept, this, [this](const KeptVersion &version) {
        m_workspace.showLastVersion(version.chatId);
        if (ToastSink *toasts = m_workspace.toasts())
            toasts->showToast(ToastKind::Success, QStringLiteral("Kept as version"),
                              QStringLiteral("Stored as v%1").arg(version.versionIndex + 1), 3000);
    });
    m_modelComparison = dialog;
    dialog->open();
}

ModelComparisonDialog *WorkspaceView::modelComparison() const {
    return m_modelComparison;
}

// Fetches the usage records for the compared versions and hands them to the dialog. The arguments
// are taken by value because the caller's own are gone once the coroutine waits. After the wait
// only locals are used, not members, so the view may have been deleted meanwhile.
QCoro::Task<> WorkspaceView::loadCompareUsage(QString chatId, QList<VersionEntry> versions) {
    HistoryDatabase *database = m_workspace.database();
    if (!database)
        co_return;
    // Holds the dialog this call was made for: if it closes the pointer turns null, and a newer
    // dialog does not receive these figures.
    QPointer<CompareDialog> dialog = m_compareDialog;
    // The query starts at the earliest version without relying on the list's order: timestamps
    // 500, 300 and 900 give 300. first() needs a list that is not empty, which openCompare
    // ensures.
    qint64 since = versions.first().timestamp;
    for (const VersionEntry &entry : std::as_const(versions))
        since = std::min(since, entry.timestamp);
    try {
        QList<AnalyticsEntry> entries = co_await database->getAnalytics(since);
        // The query selects by time alone, so records of other chats come along and are dropped
        // before the matching.
        entries.removeIf(
            [&chatId](const AnalyticsEntry &entry) { return entry.historyId != chatId; });
        if (dialog)
            dialog->setUsage(VersionUsage::match(versions, std::move(entries)));
    } catch (const Error &error) {
        // The comparison stands without its figures.
        qCInfo(lcUi).noquote() << "Usage of the compared versions not loaded:" << error.message();
    }
}

bool WorkspaceView::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == m_input->editor() || watched == m_result->editor())) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the keypad carries KeypadModifier; without removing it, Ctrl with that key
        // would not equal ControlModifier.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == m_input->editor() && enter && modifiers == Qt::ControlModifier) {
            // During a call the key is swallowed without effect, because startRefine would stop
            // the call instead of starting one.
            if (!m_workspace.isBusy())
                startRefine();
            return true;
        }
        // Escape is taken only while a call runs; otherwise it goes on to the editor as usual.
        if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier && m_workspace.isBusy()) {
            m_workspace.stop();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceView::applyPalette(const ThemePalette &palette) {
    m_topBar->setPalette(palette);
    m_input->setPalette(palette);
    m_result->setPalette(palette);
    m_mainAction->setPalette(palette);
    m_wideMainAction->setPalette(palette);
    m_compareAction->setPalette(palette);
    m_wideCompareAction->setPalette(palette);
    m_versions->setPalette(palette);
    m_bottom->setPalette(palette);
    m_guide->setPalette(palette);
    if (m_skillView)
        m_skillView->setPalette(palette);
}

SkillGeneratorView *WorkspaceView::skillGeneratorView() {
    // Made on first use: most runs never open the skill generator, and the first frame does not
    // wait for it.
    if (!m_skillView) {
        // Palette and width class are handed over here because the earlier applyPalette and
        // setWidthClass calls found no view to pass them to.
        m_skillView = new SkillGeneratorView(*m_skillGenerator, m_body);
        m_skillView->setPalette(m_themes.palette());
        m_skillView->setWidthClass(m_widthClass);
        m_body->insertWidget(SkillPage, m_skillView);
    }
    return m_skillView;
}

// Brings the page, the top bar and the versions bar in line with the workspace and the store. It
// works everything out from their present state, so any of the connected signals may call it, in
// any order and repeatedly.
void WorkspaceView::refreshState() {
    // Until the vault has answered, a configured user would see the setup guide flash by: the
    // panes stand while the keys load, and the guide comes once they are known to be missing.
    const bool ready = providerReady() || !m_store.state().apiKeysLoaded;
    // A missing provider wins over the mode: without one the guide is shown in skill generator
    // mode too.
    const Page page = !ready                                    ? NoticePage
                      : m_mode == WorkspaceMode::SkillGenerator ? SkillPage
                                                                : RefinePage;
    // The page has to be in the stack before it is selected, since QStackedWidget ignores an index
    // it does not have.
    if (page == SkillPage)
        skillGeneratorView();
    m_body->setCurrentIndex(page);
    m_topBar->setMode(m_mode);
    m_topBar->setActiveChatId(m_workspace.activeChatId());

    const QList<VersionEntry> entries = shownVersions();
    const int selected = m_workspace.selectedIndex();
    // An empty list hides the bar, which then keeps its old chips unseen until there are versions
    // again.
    m_versions->setVisible(!entries.isEmpty());
    if (!entries.isEmpty())
        m_versions->setVersions(entries, selected);
    refreshResultState();
}

// Works out labels and enabled states from the texts and the running call. Empty and blank differ
// on purpose in the rules below: a result of spaces can still be copied, but it does not turn the
// label into Revise or allow a revision.
void WorkspaceView::refreshResultState() {
    const QString &input = m_workspace.inputText();
    const QString &result = m_workspace.resultText();
    const bool hasChat = m_workspace.activeChatId().has_value();
    const bool refining = m_workspace.isRefining();
    const bool compressing = m_workspace.isCompressing();
    const bool resultBlank = result.trimmed().isEmpty();
    // Remembered for onResultAppended, which refreshes the controls only while this is true.
    m_resultEmpty = result.isEmpty();

    m_input->setHasText(!input.isEmpty());
    QString label = QStringLiteral("Refine Prompt");
    if (hasChat && !resultBlank)
        label = QStringLiteral("Revise Prompt");
    const bool busy = m_workspace.isBusy();
    const bool canRun = !input.trimmed().isEmpty() && providerReady() && !busy;
    for (MainActionButton *button : {m_mainAction, m_wideMainAction}) {
        button->setState(label, busy);
        // The main action stays enabled during a call because it then stops it; the compare
        // actions below have no such use and are disabled.
        button->setEnabled(canRun || busy);
    }
    m_compareAction->setEnabled(canRun);
    m_wideCompareAction->setEnabled(canRun);

    const bool unsaved = m_workspace.hasUnsavedEdit();
    const HistoryItem *chat =
        hasChat ? m_store.getHistoryItem(*m_workspace.activeChatId()) : nullptr;
    bool selectedCompressed = false;
    if (chat) {
        const int selected = m_workspace.selectedIndex();
        // Index 0 has no entry in revisions, so the list lies one behind: with two revisions,
        // selected 2 reads revisions.at(1), and selected 0 never counts as compressed.
        if (selected >= 1 && selected <= chat->revisions.size())
            selectedCompressed = chat->revisions.at(selected - 1).isCompressed;
    }
    m_result->setStreaming(refining);
    m_result->setUnsaved(unsaved);
    m_result->setBookmark(hasChat, chat && chat->isBookmarked);
    m_result->setCopyEnabled(!m_resultEmpty);
    // Compressing needs a chat and some text, no compression already running, and a selected
    // version that is not itself compressed.
    m_result->setCompress(!m_resultEmpty && !compressing && hasChat && !selectedCompressed,
                          selectedCompressed, compressing);
    m_versions->setActions(hasChat, unsaved, hasChat && !resultBlank && !refining);
    m_bottom->setResultAvailable(!m_resultEmpty);
    refreshKeepCheck();
}

void WorkspaceView::refreshKeepCheck() {
    KeepCheckBar *bar = m_result->keepCheckBar();
    // While a call runs the shown text is not the checked one.
    if (m_workspace.isBusy()) {
        bar->setReport(std::nullopt);
        return;
    }
    // The report belongs to the selected version, so selecting another one replaces it or, without
    // a report, empties the bar.
    const std::optional<KeepReport> report = m_workspace.keepReport(m_workspace.selectedIndex());
    bar->setReport(report);
    // Retrying is offered only when a revision could start now, and showing only when at least one
    // dropped item can still be found in the present input.
    if (report && report->hasDropped())
        bar->setActions(m_workspace.isReady(RefineWorkspace::Action::Revise),
                        !KeepSummary::locate(m_workspace.inputText(), *report).isEmpty());
}

// Marks the dropped items in the input box and brings the first into view. They are located in the
// editor's text as it is now, so the positions fit the document being marked.
void WorkspaceView::showDroppedItems() {
    const std::optional<KeepReport> report = m_workspace.keepReport(m_workspace.selectedIndex());
    if (!report)
        return;
    QPlainTextEdit *editor = m_input->editor();
    QColor tint = m_themes.palette().destructive;
    // Mostly transparent, so the marked words stay readable under the tint.
    tint.setAlphaF(0.3F);
    QList<QTextEdit::ExtraSelection> marks;
    for (const KeepSummary::Range &range : KeepSummary::locate(editor->toPlainText(), *report)) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(editor->document());
        // The first call places the anchor and the second extends the selection from it: start 4
        // with length 3 covers positions 4 up to 7.
        mark.cursor.setPosition(static_cast<int>(range.start));
        mark.cursor.setPosition(static_cast<int>(range.start + range.length),
                                QTextCursor::KeepAnchor);
        mark.format.setBackground(tint);
        marks.append(mark);
    }
    // Set even when nothing was found, which clears the marks of an earlier request.
    editor->setExtraSelections(marks);
    if (marks.isEmpty())
        return;
    // The first one in view, without selecting it: the next keystroke must not replace it.
    QTextCursor first = marks.first().cursor;
    // The cursor is a copy, so collapsing it to its start leaves the mark itself in place.
    first.setPosition(first.selectionStart());
    editor->setTextCursor(first);
    editor->ensureCursorVisible();
    editor->setFocus(Qt::OtherFocusReason);
}

void WorkspaceView::onResultAppended(const QString &piece) {
    m_result->appendText(piece);
    // Streaming can bring thousands of pieces: only the first one changes what is enabled.
    if (m_resultEmpty)
        refreshResultState();
}

// Runs on every change of the input text. The marks go before the m_syncingInput check, so text
// set by the workspace clears them too; only the way back to the workspace is skipped for it.
void WorkspaceView::onInputEdited() {
    // Shown items are marked where they stood; after an edit the marks would point elsewhere.
    if (!m_input->editor()->extraSelections().isEmpty())
        m_input->editor()->setExtraSelections({});
    if (m_syncingInput)
        return;
    m_workspace.setInputText(m_input->editor()->toPlainText());
}

// Shared by both main buttons and Ctrl+Enter. The keyboard can get here while the button is
// disabled, so its state is checked, which stands for a ready provider and an input that is not
// blank.
void WorkspaceView::startRefine() {
    if (m_workspace.isBusy())
        m_workspace.stop();
    else if (m_mainAction->isEnabled())
        m_workspace.refine();
}

// The settings are handed to the sender before each send, so a change made in between counts from
// the next one.
void WorkspaceView::send(const QString &targetId) {
    m_sender.setKeepClipboard(m_store.settings().keepClipboard);
    m_sender.setPasteIntoOthers(m_store.settings().pasteIntoOthers);
    m_sendStatus->send(m_sender, m_workspace.resultText(), targetId);
}

// A plain function in front of the coroutine, for the signal handlers; a QCoro task keeps running
// although nobody awaits it.
void WorkspaceView::copy(const QString &text, CopySource source) {
    copyText(text, source);
}

// Uses the host's clipboard when there is one and the interface's own otherwise. The view may be
// deleted during the wait, so it is reached only through the guarded pointer afterwards.
QCoro::Task<> WorkspaceView::copyText(QString text, CopySource source) {
    QPointer<WorkspaceView> self(this);
    HostServices *host = m_host;
    try {
        if (host) {
            auto writing = host->clipboard().writeText(std::move(text));
            co_await std::move(writing);
        } else {
            QGuiApplication::clipboard()->setText(text);
        }
    } catch (const Error &error) {
        qCWarning(lcUi).noquote() << "Failed to copy:" << error.message();
        // Leaves before showCopied, so a failed copy is not confirmed on the button.
        co_return;
    }
    if (self)
        self->showCopied(source);
}

QCoro::Task<> WorkspaceView::paste() {
    if (!m_host) {
        // The interface's own clipboard replaces the input even when it is empty.
        m_workspace.setInputText(QGuiApplication::clipboard()->text());
        co_return;
    }
    QPointer<WorkspaceView> self(this);
    try {
        auto reading = m_host->clipboard().readText();
        const QString text = co_await std::move(reading);
        // An empty answer from the host leaves the input as it is, unlike the interface's own
        // clipboard above; the view may also have gone during the wait.
        if (self && !text.isEmpty())
            self->m_workspace.setInputText(text);
    } catch (const Error &error) {
        qCWarning(lcUi).noquote() << "Failed to paste:" << error.message();
    }
}

// At most one button shows the confirmation, since each is set by comparing with the same source.
// Starting the timer again gives a second copy its full time. None comes from the timer itself and
// must not start it, or it would keep firing.
void WorkspaceView::showCopied(CopySource source) {
    m_copied = source;
    m_input->setCopied(source == CopySource::Input);
    m_result->setCopied(source == CopySource::Result);
    m_bottom->setCopied(source == CopySource::Bottom);
    if (source != CopySource::None)
        m_copiedTimer.start();
}

} // namespace quilltide
