#pragma once

#include "model/records.h"
#include "providers/completiontypes.h"
#include "refine/skills/skilldetails.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quilltide {

class AppStore;
class CancellationToken;
class HostServices;
class ToastSink;

// The skill generator without its widgets: the user's description, tools and details, the
// streamed answer and the package built from it, and the actions on that package (copy, save
// one file, save a ZIP archive, save to the library). Only the latest generation may change
// this state; a generation records no chat, version or metering.
class SkillGenerator final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFlagTime{2000};
    static constexpr int kToastDurationMs = 4000;

    // Outside the host: the interface's own download (a file name and its bytes) and clipboard.
    using LocalDownload = std::function<void(const QString &fileName, const QByteArray &bytes)>;
    using LocalClipboard = std::function<void(const QString &text)>;

    // `host` is null outside the host; `toasts` may be null.
    SkillGenerator(AppStore &store, HostServices *host, ToastSink *toasts,
                   QObject *parent = nullptr);

    void setLocalDownload(LocalDownload download) { m_localDownload = std::move(download); }
    void setLocalClipboard(LocalClipboard clipboard) { m_localClipboard = std::move(clipboard); }
    void setCallControl(CompletionControl control) { m_control = std::move(control); }

    const QString &description() const { return m_description; }
    void setDescription(const QString &description);
    // Framework ids in the order they were ticked.
    const QStringList &frameworks() const { return m_frameworks; }
    void setFrameworkSelected(const QString &id, bool selected);
    const SkillDetails &details() const { return m_details; }
    void setDetails(const SkillDetails &details);
    bool detailsOpen() const { return m_detailsOpen; }
    void setDetailsOpen(bool open);

    bool isGenerating() const { return m_generating; }
    const QString &streamedText() const { return m_streamed; }
    const std::optional<SkillPackage> &package() const { return m_package; }
    const QString &selectedTab() const { return m_selectedTab; }
    void setSelectedTab(const QString &label);
    const std::optional<QString> &errorMessage() const { return m_error; }
    bool isCopied() const { return m_copiedTimer.isActive(); }
    bool isSaved() const { return m_savedTimer.isActive(); }
    // The version last saved to the library; shown while the saved flag is set.
    std::optional<int> libraryVersion() const { return m_libraryVersion; }
    // The file of the selected tab, else the first; nullptr without a package.
    const SkillFile *selectedFile() const;
    // Where the package's SKILL.md breaks the agent-skills format; empty without a package.
    const QStringList &standardWarnings() const { return m_warnings; }

    // A description that is not blank and at least one framework.
    bool canGenerate() const;
    QCoro::Task<> generate();
    // Ends the running generation: the text so far stays shown, no package is built, and a
    // "Stopped" toast says so. Does nothing while idle.
    void stop();
    QCoro::Task<> copy();
    QCoro::Task<> saveFileToDisk();
    QCoro::Task<> downloadZip();
    QCoro::Task<> saveToLibrary();
    // Shows a skill of the library as if just generated, so it can be copied, saved or
    // zipped again; a generation under way is left to end unseen.
    void openSaved(const Skill &skill);
    // The library skill shown, until the next generation.
    const std::optional<QString> &openedSkillId() const { return m_openedSkillId; }
    // The library's versions of the skill shown (the same name), oldest first; empty unless a
    // library skill was opened.
    QList<Skill> libraryVersions() const;
    // The package's files read only until the user asks to edit them; a new package (opened
    // or generated) starts read only again.
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing);
    // An edit of one of the package's files: copying, saving and zipping take the edited text,
    // and saving to the library makes it the next version.
    void editFile(int index, const QString &content);

Q_SIGNALS:
    // Anything but the streamed text changed.
    void changed();
    void streamedTextChanged(const QString &text);

private:
    qint64 nextToken();
    bool isLatest(qint64 token) const { return token == m_token; }
    void fail(const QString &message, const QString &fallback);
    void saved(const QString &path);
    CompletionOptions completionOptions(const QString &systemPrompt) const;

    AppStore &m_store;
    HostServices *m_host;
    ToastSink *m_toasts;
    LocalDownload m_localDownload;
    LocalClipboard m_localClipboard;
    CompletionControl m_control;

    bool m_editing = false;
    QString m_description;
    QStringList m_frameworks{QStringLiteral("claude-code")};
    SkillDetails m_details;
    bool m_detailsOpen = false;

    bool m_generating = false;
    QString m_streamed;
    std::optional<SkillPackage> m_package;
    QStringList m_warnings;
    QString m_selectedTab = QStringLiteral("SKILL.md");
    std::optional<QString> m_error;
    std::optional<int> m_libraryVersion;
    std::optional<QString> m_openedSkillId;
    QTimer m_copiedTimer;
    QTimer m_savedTimer;
    qint64 m_token = 0;
    std::shared_ptr<CancellationToken> m_stopToken;
};

} // namespace quilltide
