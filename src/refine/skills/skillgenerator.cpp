/*
 * Drives the making of a skill: description and details become a system message, the model's
 * answer streams into m_streamed, and the finished text becomes a package with warnings, ready to
 * be edited, copied, saved to disk, zipped or stored in the library. generate() and openSaved()
 * both take a new token, and a call holding an older one drops its text and result, so a slow
 * answer cannot overwrite newer content. The coroutines keep a QPointer to the object and test it
 * before using members after an await, because the object may be destroyed while they are
 * suspended.
 */
#include "refine/skills/skillgenerator.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "host/workerjob.h"
#include "model/ids.h"
#include "providers/cancellationtoken.h"
#include "providers/requestcompletion.h"
#include "refine/skills/skillarchive.h"
#include "refine/skills/skillpackagebuilder.h"
#include "refine/skills/skillstandardcheck.h"
#include "refine/skills/skillsystemmessage.h"
#include "refine/toastsink.h"
#include "storage/appstore.h"

#include <QPointer>

#include <algorithm>

namespace quilltide {

namespace {

const QString kGenerationFallback =
    QStringLiteral("Generation failed. Check your AI provider configuration.");
const QString kSaveFallback = QStringLiteral("Save failed");
const QString kDownloadFallback = QStringLiteral("Download failed");

// Jobs are named locals before they are awaited: GCC 12 destroys temporaries with
// non-trivial captures twice when they appear inside a co_await expression.
auto archiveJob(const SkillPackage &package) {
    // The package is captured by value, so the job builds from its own copy whatever happens to
    // the generator's package meanwhile.
    return [package] {
        return SkillArchive::build(package);
    };
}

// "agents/openai.yaml" gives "openai.yaml"; a path without a slash comes back whole.
QString lastSegment(const QString &path) {
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

SkillGenerator::SkillGenerator(AppStore &store, HostServices *host, ToastSink *toasts,
                               QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_host(host)
    , m_toasts(toasts) {
    // Starting a timer that is already running begins its interval again, so a second copy or save
    // prolongs the time until changed() is emitted.
    for (QTimer *timer : {&m_copiedTimer, &m_savedTimer}) {
        timer->setSingleShot(true);
        timer->setInterval(kFlagTime);
        connect(timer, &QTimer::timeout, this, &SkillGenerator::changed);
    }
    // The versions of an opened skill follow the library.
    connect(&m_store, &AppStore::skillsChanged, this, [this] {
        // Without an opened skill libraryVersions() is empty, so a library change has nothing to
        // refresh.
        if (m_openedSkillId)
            Q_EMIT changed();
    });
}

void SkillGenerator::setDescription(const QString &description) {
    if (description == m_description)
        return;
    m_description = description;
    Q_EMIT changed();
}

void SkillGenerator::setFrameworkSelected(const QString &id, bool selected) {
    // Also keeps the list free of duplicates: an id already present is not appended again.
    if (selected == m_frameworks.contains(id))
        return;
    if (selected)
        m_frameworks.append(id);
    else
        m_frameworks.removeAll(id);
    Q_EMIT changed();
}

void SkillGenerator::setDetails(const SkillDetails &details) {
    if (details == m_details)
        return;
    m_details = details;
    Q_EMIT changed();
}

void SkillGenerator::setDetailsOpen(bool open) {
    if (open == m_detailsOpen)
        return;
    m_detailsOpen = open;
    Q_EMIT changed();
}

void SkillGenerator::setSelectedTab(const QString &label) {
    if (label == m_selectedTab)
        return;
    m_selectedTab = label;
    Q_EMIT changed();
}

// Falls back to the first file when no label matches the selected tab. The pointer leads into
// m_package and is invalid once the package is replaced, so callers copy what they need before
// they await.
const SkillFile *SkillGenerator::selectedFile() const {
    if (!m_package || m_package->files.isEmpty())
        return nullptr;
    for (const SkillFile &file : m_package->files)
        if (file.label == m_selectedTab)
            return &file;
    return &m_package->files.first();
}

bool SkillGenerator::canGenerate() const {
    return !m_description.trimmed().isEmpty() && !m_frameworks.isEmpty();
}

// With m_token at 1000 and the clock still at 1000, the result is 1001; a clock that was set back
// also yields m_token + 1.
qint64 SkillGenerator::nextToken() {
    // Start times, kept strictly increasing so two starts in one millisecond stay apart.
    m_token = std::max(nowMs(), m_token + 1);
    return m_token;
}

// The settings are read when a call starts, so each run uses those in force at that moment.
CompletionOptions SkillGenerator::completionOptions(const QString &systemPrompt) const {
    const AppSettings &settings = m_store.settings();
    CompletionOptions options;
    options.provider = settings.provider;
    options.apiKey = m_store.getActiveApiKey();
    options.model = settings.model;
    options.baseUrl = settings.ollamaBaseUrl;
    options.vercelGatewayUrl = settings.vercelGatewayUrl;
    options.openrouterGatewayUrl = settings.openrouterGatewayUrl;
    options.systemPrompt = systemPrompt;
    return options;
}

// Just requests the cancellation; m_generating stays set until generate() resumes and finishes the
// run itself.
void SkillGenerator::stop() {
    if (m_generating && m_stopToken)
        m_stopToken->cancel();
}

QCoro::Task<> SkillGenerator::generate() {
    if (!canGenerate())
        co_return;
    // All traces of the previous run are cleared before the first signal, so a view reacting to it
    // cannot mix an old package with the new run. Forgetting the opened skill also makes a later
    // save count as a new one.
    m_error.reset();
    m_openedSkillId.reset();
    m_editing = false;
    m_generating = true;
    m_streamed.clear();
    m_package.reset();
    m_warnings.clear();
    const qint64 token = nextToken();
    Q_EMIT streamedTextChanged(m_streamed);
    Q_EMIT changed();

    // A copy, since the user may edit the description while the call runs; it serves both as the
    // user message and inside the system message.
    const QString description = m_description;
    const QString systemPrompt =
        skillSystemMessage(SkillMetadata::fromDetails(m_details).frontMatterLines(), description);
    // The generator may be discarded with its workspace while the call runs.
    QPointer<SkillGenerator> self(this);
    auto onText = [self, token](const QString &soFar) {
        if (!self || !self->isLatest(token))
            return;
        self->m_streamed = soFar;
        Q_EMIT self->streamedTextChanged(self->m_streamed);
    };
    // The local pointer keeps the token alive after m_stopToken is reset below, where its state is
    // still needed.
    auto stopToken = std::make_shared<CancellationToken>();
    m_stopToken = stopToken;
    CompletionControl control = m_control;
    control.cancellation = stopToken;
    std::optional<QString> failure;
    std::optional<CompletionResult> result;
    try {
        auto call = requestCompletion(m_host, description, completionOptions(systemPrompt), onText,
                                      std::move(control));
        result = co_await std::move(call);
    } catch (const Error &error) {
        failure = error.message();
    }
    // The pointer must be tested before isLatest(), which needs a living object. A call cancelled
    // by openSaved() also leaves here, because its token is outdated, and so shows no "Stopped"
    // toast.
    if (!self || !isLatest(token))
        co_return;
    m_stopToken.reset();
    // Cancellation is tested before the result: a stopped run makes no package even if the answer
    // was complete. The streamed text stays and can still be copied.
    if (stopToken->isCancelled()) {
        if (m_toasts)
            m_toasts->showToast(ToastKind::Info, QStringLiteral("Stopped"), QString(), 3000);
    } else if (result) {
        // The final text may differ from the last streamed piece; the package is built from the
        // final one.
        if (m_streamed != result->text) {
            m_streamed = result->text;
            Q_EMIT streamedTextChanged(m_streamed);
        }
        m_package = SkillPackageBuilder::build(SkillPackageBuilder::deriveName(m_streamed),
                                               m_streamed, m_frameworks);
        // Relies on the builder putting the main file first; editFile() treats index 0 the same
        // way.
        m_warnings =
            SkillStandardCheck::warnings(m_package->files.first().content, m_package->name);
        m_selectedTab = QStringLiteral("SKILL.md");
    } else {
        // Neither stopped nor answered means an Error was caught, so `failure` holds a value here.
        m_error = failure->isEmpty() ? kGenerationFallback : *failure;
    }
    m_generating = false;
    Q_EMIT changed();
}

void SkillGenerator::openSaved(const Skill &skill) {
    if (skill.skillPackage.files.isEmpty())
        return;
    // Outdates a running generate() before it is cancelled, so it finds itself superseded whenever
    // it resumes and leaves the opened skill alone.
    nextToken();
    if (m_stopToken)
        m_stopToken->cancel();
    m_stopToken.reset();
    m_generating = false;
    m_error.reset();
    m_description = skill.description;
    // A saved skill without frameworks keeps the current choice.
    if (!skill.frameworks.isEmpty())
        m_frameworks = skill.frameworks;
    m_package = skill.skillPackage;
    m_streamed = m_package->files.first().content;
    m_warnings = SkillStandardCheck::warnings(m_streamed, m_package->name);
    m_selectedTab = QStringLiteral("SKILL.md");
    m_libraryVersion = skill.version;
    m_openedSkillId = skill.id;
    m_editing = false;
    Q_EMIT streamedTextChanged(m_streamed);
    Q_EMIT changed();
}

// Versions are the stored skills whose name equals the opened skill's, ignoring case, sorted by
// ascending version: opening "Notes" version 2 also lists "notes" version 1. The list is empty
// when the opened skill is no longer in the store.
QList<Skill> SkillGenerator::libraryVersions() const {
    QList<Skill> versions;
    if (!m_openedSkillId || !m_package)
        return versions;
    QString name;
    for (const Skill &skill : m_store.state().savedSkills)
        if (skill.id == *m_openedSkillId)
            name = skill.name.toLower();
    if (name.isEmpty())
        return versions;
    for (const Skill &skill : m_store.state().savedSkills)
        if (skill.name.toLower() == name)
            versions << skill;
    std::sort(versions.begin(), versions.end(),
              [](const Skill &a, const Skill &b) { return a.version < b.version; });
    return versions;
}

void SkillGenerator::setEditing(bool editing) {
    // A request to edit without a package, or during a run, is turned into false.
    editing = editing && m_package && !m_generating;
    if (editing == m_editing)
        return;
    m_editing = editing;
    Q_EMIT changed();
}

void SkillGenerator::editFile(int index, const QString &content) {
    if (!m_editing || !m_package || index < 0 || index >= m_package->files.size() ||
        m_package->files[index].content == content)
        return;
    m_package->files[index].content = content;
    // The first file is the text shown as the answer and the one the warnings are about, so both
    // must follow its edits.
    if (index == 0) {
        m_streamed = content;
        m_warnings = SkillStandardCheck::warnings(content, m_package->name);
    }
    Q_EMIT changed();
}

void SkillGenerator::fail(const QString &message, const QString &fallback) {
    m_error = message.isEmpty() ? fallback : message;
    Q_EMIT changed();
}

void SkillGenerator::saved(const QString &path) {
    if (m_toasts)
        m_toasts->showToast(ToastKind::Success, QStringLiteral("Saved to ") + path, QString(),
                            kToastDurationMs);
}

// Copies the selected file or, without a package, the text streamed so far. The host's clipboard
// is tried first; the local one steps in when there is no host or the host fails.
QCoro::Task<> SkillGenerator::copy() {
    const SkillFile *file = selectedFile();
    const QString text = file ? file->content : m_streamed;
    if (text.isEmpty())
        co_return;
    QPointer<SkillGenerator> self(this);
    bool copied = false;
    if (m_host) {
        try {
            auto writing = m_host->clipboard().writeText(text);
            co_await std::move(writing);
            copied = true;
        } catch (const Error &) {
            // One more attempt below through the window's own clipboard.
        }
        if (!self)
            co_return;
    }
    if (!copied && m_localClipboard) {
        m_localClipboard(text);
        copied = true;
    }
    if (copied) {
        m_copiedTimer.start();
        Q_EMIT changed();
    }
}

QCoro::Task<> SkillGenerator::saveFileToDisk() {
    const SkillFile *selected = selectedFile();
    if (!selected)
        co_return;
    // Copied because the package may be replaced while the dialog is open; the file written is the
    // one selected at the start.
    const SkillFile file = *selected;
    const QString fileName = lastSegment(file.path);
    if (!m_host) {
        if (m_localDownload)
            m_localDownload(fileName, file.content.toUtf8());
        co_return;
    }
    QPointer<SkillGenerator> self(this);
    HostServices *host = m_host;
    try {
        FileDialogOptions options;
        options.defaultPath = fileName;
        options.filters = {{QStringLiteral("Markdown"), {QStringLiteral("md")}}};
        auto choosing = host->dialogs().saveFile(options);
        const std::optional<QString> path = co_await std::move(choosing);
        if (!path || !self)
            co_return;
        auto writing = host->fileSystem().writeTextFile(*path, file.content);
        co_await std::move(writing);
        if (self)
            saved(*path);
    } catch (const Error &error) {
        if (self)
            fail(error.message(), kSaveFallback);
    }
}

QCoro::Task<> SkillGenerator::downloadZip() {
    if (!m_package)
        co_return;
    // The archive holds the package as it was when the download began; later edits do not reach
    // it.
    const SkillPackage package = *m_package;
    const QString fileName = package.name + QStringLiteral(".zip");
    QPointer<SkillGenerator> self(this);
    if (!m_host) {
        QByteArray archive;
        try {
            auto job = archiveJob(package);
            archive = co_await runOnWorker(nullptr, std::move(job));
        } catch (const Error &error) {
            if (self)
                fail(QStringLiteral("Failed to create zip: ") + error.message(), kDownloadFallback);
            co_return;
        }
        if (self && m_localDownload)
            m_localDownload(fileName, archive);
        co_return;
    }
    // Held locally because the write below may happen after the generator is gone; just the
    // notices need the object itself.
    HostServices *host = m_host;
    try {
        FileDialogOptions options;
        options.defaultPath = fileName;
        options.filters = {{QStringLiteral("ZIP Archive"), {QStringLiteral("zip")}}};
        auto choosing = host->dialogs().saveFile(options);
        const std::optional<QString> path = co_await std::move(choosing);
        if (!path || !self)
            co_return;
        // Built after the path is chosen, so a dismissed dialog costs no archive work.
        auto job = archiveJob(package);
        QByteArray archive = co_await runOnWorker(nullptr, std::move(job));
        auto writing = host->fileSystem().writeFile(*path, std::move(archive));
        co_await std::move(writing);
        if (self)
            saved(*path);
    } catch (const Error &error) {
        if (self)
            fail(error.message(), kDownloadFallback);
    }
}

QCoro::Task<> SkillGenerator::saveToLibrary() {
    if (!m_package)
        co_return;
    const qint64 now = nowMs();
    Skill skill;
    skill.id = newSkillId(now);
    skill.name = m_package->name;
    skill.description = m_description;
    skill.frameworks = m_frameworks;
    skill.skillPackage = *m_package;
    skill.timestamp = now;
    // The version shown afterwards is read back from the store, not taken from this value.
    skill.version = 1;
    // Name and id are taken now because the skill is moved into the store call below.
    const QString name = skill.name.toLower();
    const QString savedId = skill.id;
    QPointer<SkillGenerator> self(this);
    try {
        auto saving = m_store.saveSkill(std::move(skill));
        co_await std::move(saving);
    } catch (const Error &error) {
        if (self)
            fail(error.message(), kSaveFallback);
        co_return;
    }
    if (!self)
        co_return;
    // An opened skill saved again shows as the version just made.
    if (m_openedSkillId)
        m_openedSkillId = savedId;
    // Stays empty if the store holds no skill of this name; otherwise the first match in its list
    // supplies the version.
    m_libraryVersion.reset();
    for (const Skill &stored : m_store.state().savedSkills) {
        if (stored.name.toLower() == name) {
            m_libraryVersion = stored.version;
            break;
        }
    }
    m_savedTimer.start();
    Q_EMIT changed();
}

} // namespace quilltide
