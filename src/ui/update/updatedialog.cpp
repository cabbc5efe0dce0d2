/*
 * Leads the user through an update in three stages: available, installing and complete. The stage
 * is derived from m_complete and m_installing, and refresh() redraws the whole dialog from the
 * members, so each handler changes state first and then calls it. Installing, relaunching and
 * opening the website run as static coroutines; the first two report back through a QPointer,
 * since the dialog may be deleted while they wait. A failed install returns to the available stage
 * with an error, a successful one moves on to complete.
 */
#include "ui/update/updatedialog.h"

#include "buildconfig.h"
#include "host/error.h"
#include "host/logging.h"
#include "host/updaterservice.h"
#include "host/urlopener.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quilltide {

namespace {

constexpr int kMaxWidth = 448;    // 28rem
constexpr int kWindowMargin = 32; // 2rem

QLabel *textLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton *button(const QString &text, QWidget *parent) {
    auto *pushButton = new QPushButton(text, parent);
    pushButton->setAccessibleName(text);
    return pushButton;
}

// The application font is sized in pixels, where pointSizeF() answers -1.
QFont scaled(QFont font, qreal factor) {
    // A 14 pixel font scaled by 1.2 becomes 16.8, rounded to 17. The lower bound of 1 matters
    // because Qt rejects a pixel size of zero.
    if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// Text that neither ISO format can read is returned unchanged, so the user still sees the date as
// it was delivered.
QString localDate(const QString &rfc3339) {
    const QDateTime when = QDateTime::fromString(rfc3339, Qt::ISODateWithMs);
    const QDateTime parsed = when.isValid() ? when : QDateTime::fromString(rfc3339, Qt::ISODate);
    if (!parsed.isValid())
        return rfc3339;
    // Converted to local time before the date is taken: 23:30 UTC already falls on the next day
    // two hours further east.
    return QLocale::system().toString(parsed.toLocalTime().date(), QLocale::ShortFormat);
}

} // namespace

// Builds all three pages and all six buttons once; later stages merely show or hide them.
UpdateDialog::UpdateDialog(UpdateOperations &operations, UrlOpener *urlOpener, QWidget *parent)
    : QDialog(parent)
    , m_operations(operations)
    , m_urlOpener(urlOpener) {
    setModal(true);
    setObjectName(QStringLiteral("updateDialog"));
    auto *layout = new QVBoxLayout(this);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("updateHeading"));
    QFont headingFont = scaled(m_heading->font(), 1.2);
    headingFont.setBold(true);
    m_heading->setFont(headingFont);
    layout->addWidget(m_heading);

    // Sits outside the pages because it serves two stages: a failed install shows it above the
    // available page, a failed relaunch above the complete page.
    m_errorBox = textLabel(QString(), this);
    m_errorBox->setObjectName(QStringLiteral("updateError"));
    m_errorBox->setStyleSheet(QStringLiteral(
        "QLabel { color: #b91c1c; background: rgba(239, 68, 68, 0.1);"
        " border: 1px solid rgba(239, 68, 68, 0.4); border-radius: 6px; padding: 8px; }"));
    layout->addWidget(m_errorBox);

    // Available
    m_availablePage = new QWidget(this);
    auto *available = new QVBoxLayout(m_availablePage);
    available->setContentsMargins(0, 0, 0, 0);
    available->addWidget(
        textLabel(QStringLiteral("A new version of Quilltide is available!"), m_availablePage));
    m_currentVersion = textLabel(QString(), m_availablePage);
    m_newVersion = textLabel(QString(), m_availablePage);
    // Taken once in bold and used again for the release notes heading below.
    QFont highlighted = m_newVersion->font();
    highlighted.setBold(true);
    m_newVersion->setFont(highlighted);
    m_released = textLabel(QString(), m_availablePage);
    available->addWidget(m_currentVersion);
    available->addWidget(m_newVersion);
    available->addWidget(m_released);
    m_notesBox = new QFrame(m_availablePage);
    m_notesBox->setFrameShape(QFrame::StyledPanel);
    auto *notes = new QVBoxLayout(m_notesBox);
    auto *notesHeading = textLabel(QStringLiteral("Release Notes:"), m_notesBox);
    notesHeading->setFont(highlighted);
    notes->addWidget(notesHeading);
    m_notes = textLabel(QString(), m_notesBox);
    m_notes->setAccessibleName(QStringLiteral("Release Notes:"));
    // Lets the user select and copy the notes with the mouse, which a label does not allow by
    // default.
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notes->addWidget(m_notes);
    available->addWidget(m_notesBox);
    m_notInstallable = textLabel(QString(), m_availablePage);
    m_notInstallable->setObjectName(QStringLiteral("updateNotInstallable"));
    available->addWidget(m_notInstallable);
    layout->addWidget(m_availablePage);

    // Installing
    m_installingPage = new QWidget(this);
    auto *installing = new QVBoxLayout(m_installingPage);
    installing->setContentsMargins(0, 0, 0, 0);
    m_installingText = textLabel(QString(), m_installingPage);
    installing->addWidget(m_installingText);
    m_progressBar = new QProgressBar(m_installingPage);
    // The bar takes whole percentages, matching the percent value that refresh() sets.
    m_progressBar->setRange(0, 100);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(8);
    m_progressBar->setAccessibleName(QStringLiteral("Download progress"));
    installing->addWidget(m_progressBar);
    auto *figures = new QHBoxLayout;
    m_sizes = textLabel(QString(), m_installingPage);
    m_percent = textLabel(QString(), m_installingPage);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_speed = textLabel(QString(), m_installingPage);
    m_speed->setAlignment(Qt::AlignCenter);
    figures->addWidget(m_sizes);
    figures->addWidget(m_speed);
    figures->addWidget(m_percent);
    installing->addLayout(figures);
    installing->addWidget(textLabel(
        QStringLiteral("Please wait while the update is being installed..."), m_installingPage));
    layout->addWidget(m_installingPage);

    // Complete
    m_completePage = new QWidget(this);
    auto *complete = new QVBoxLayout(m_completePage);
    complete->setContentsMargins(0, 0, 0, 0);
    complete->addWidget(
        textLabel(QStringLiteral("The update has been successfully installed!"), m_completePage));
    m_completeHint = textLabel(QString(), m_completePage);
    m_completeHint->setEnabled(false); // smaller and muted
    m_completeHint->setFont(scaled(m_completeHint->font(), 0.875));
    complete->addWidget(m_completeHint);
    layout->addWidget(m_completePage);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_later = button(QStringLiteral("Later"), this);
    m_website = button(QStringLiteral("Download from Website"), this);
    m_installButton = button(QStringLiteral("Install Update"), this);
    m_cancel = button(QStringLiteral("Cancel"), this);
    m_restartLater = button(QStringLiteral("Restart Later"), this);
    m_restartNow = button(QStringLiteral("Restart Now"), this);
    for (QPushButton *each :
         {m_later, m_website, m_installButton, m_cancel, m_restartLater, m_restartNow}) {
        // Push buttons in a QDialog are auto-default, so Enter could press whichever has the focus
        // or comes first. With that off, refresh() alone names the default button.
        each->setAutoDefault(false);
        buttons->addWidget(each);
    }
    layout->addLayout(buttons);

    connect(m_later, &QPushButton::clicked, this, &UpdateDialog::close);
    connect(m_website, &QPushButton::clicked, this, &UpdateDialog::openDownloadPage);
    connect(m_installButton, &QPushButton::clicked, this, &UpdateDialog::install);
    connect(m_cancel, &QPushButton::clicked, this, &UpdateDialog::cancelInstall);
    connect(m_restartLater, &QPushButton::clicked, this, &UpdateDialog::restartLater);
    connect(m_restartNow, &QPushButton::clicked, this, &UpdateDialog::restartNow);
    // Puts the dialog into a consistent available stage even before setUpdate() has supplied any
    // data.
    refresh();
}

// Static so that UpdateChecker can open the same page from its failure box without going through
// the dialog.
QUrl UpdateDialog::downloadPage() {
    return QUrl(QStringLiteral("https://%1/download").arg(QStringLiteral(QUILLTIDE_WEBSITE_HOST)));
}

// Replaces the update data and nothing else. The stage, an error and any progress survive, so a
// dialog waiting for a restart still shows the complete page.
void UpdateDialog::setUpdate(const UpdateCheckResult &update) {
    m_update = update;
    refresh();
}

void UpdateDialog::present() {
    // A window 1000 wide gives the full 448; one 400 wide gives 368, which leaves 32 pixels of it
    // uncovered.
    if (QWidget *window = parentWidget() ? parentWidget()->window() : nullptr)
        setFixedWidth(qMin(window->width() - kWindowMargin, kMaxWidth));
    else
        setFixedWidth(kMaxWidth);
    // Comes after the width is fixed, because refresh() ends by fitting the height, and wrapped
    // labels need more of it when narrow.
    refresh();
    open();
}

UpdateDialog::Stage UpdateDialog::stage() const {
    // Completion is tested first and so wins over m_installing.
    if (m_complete)
        return Stage::Complete;
    return m_installing ? Stage::Installing : Stage::Available;
}

// Refusing here keeps the dialog on screen until finishInstall() has cleared m_installing; the
// Cancel button is the way to end an install early.
void UpdateDialog::reject() {
    // Escape does nothing while installing.
    if (m_installing)
        return;
    QDialog::reject();
}

void UpdateDialog::closeEvent(QCloseEvent *event) {
    // Closing the window is a separate route from Escape and needs the same refusal; an ignored
    // close event leaves the dialog open.
    if (m_installing) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Sets every text and visibility from the members, hidden pages included, so it can be called at
// any time and in any stage. It changes no state itself.
void UpdateDialog::refresh() {
    const Stage current = stage();
    const QString title = current == Stage::Complete     ? QStringLiteral("Update Complete")
                          : current == Stage::Installing ? QStringLiteral("Installing Update")
                                                         : QStringLiteral("Update Available");
    setWindowTitle(title);
    m_heading->setText(title);
    setAccessibleName(title);

    m_errorBox->setText(m_error.value_or(QString()));
    // While installing, the error box stays hidden whatever m_error holds.
    m_errorBox->setVisible(m_error.has_value() && current != Stage::Installing);

    m_availablePage->setVisible(current == Stage::Available);
    m_currentVersion->setText(QStringLiteral("Current version: ") + m_update.currentVersion);
    m_newVersion->setText(QStringLiteral("New version: ") + m_update.version);
    m_released->setVisible(m_update.date.has_value());
    // The date is optional and dereferenced here, hence the test; without one the label is hidden
    // and its old text does no harm.
    if (m_update.date)
        m_released->setText(QStringLiteral("Released: ") + localDate(*m_update.date));
    m_notesBox->setVisible(m_update.body.has_value());
    m_notes->setText(m_update.body.value_or(QString()));
    m_notInstallable->setVisible(m_update.notInstallable.has_value());
    m_notInstallable->setText(m_update.notInstallable.value_or(QString()));
    // The presence of a reason is what rules out installing, even if its text is empty.
    const bool installable = !m_update.notInstallable;

    m_installingPage->setVisible(current == Stage::Installing);
    m_installingText->setText(
        QStringLiteral("Downloading and installing version %1...").arg(m_update.version));
    // Without progress yet, a default value stands in, so the page can be filled before the first
    // report.
    const DownloadProgress progress = m_progress.value_or(DownloadProgress{});
    m_progressBar->setValue(progress.percent);
    // The total size is optional. Without it the label shows just the amount received so far.
    m_sizes->setText(progress.contentLength
                         ? UpdateOperations::formatBytes(progress.downloaded) +
                               QStringLiteral(" / ") +
                               UpdateOperations::formatBytes(*progress.contentLength)
                         : UpdateOperations::formatBytes(progress.downloaded));
    m_percent->setText(QString::number(progress.percent) + QLatin1Char('%'));
    // An invalid clock means no transfer is running. It counts as 0 ms, which also keeps the
    // division below from dividing by zero.
    const qint64 elapsedMs = m_transferClock.isValid() ? m_transferClock.elapsed() : 0;
    // This is the average since the install began, not the current rate: 3,000,000 bytes after
    // 1500 ms give 2,000,000 bytes per second. Multiplying before dividing keeps the precision of
    // the whole-number division.
    m_speed->setText(elapsedMs > 0
                         ? UpdateOperations::formatBytes(progress.downloaded * 1000 / elapsedMs) +
                               QStringLiteral("/s")
                         : QString());

    m_completePage->setVisible(current == Stage::Complete);
    m_completeHint->setText(
        QStringLiteral(
            "Please restart the application to complete the update and start using version %1.")
            .arg(m_update.version));

    m_later->setVisible(current == Stage::Available);
    m_website->setVisible(current == Stage::Available);
    // Enter follows what is possible: it opens the website when the update cannot be installed
    // here, and installs it otherwise.
    m_website->setDefault(current == Stage::Available && !installable);
    m_installButton->setVisible(current == Stage::Available && installable);
    m_installButton->setDefault(current == Stage::Available && installable);
    m_cancel->setVisible(current == Stage::Installing);
    m_restartLater->setVisible(current == Stage::Complete);
    m_restartNow->setVisible(current == Stage::Complete);
    m_restartNow->setDefault(current == Stage::Complete);
    // The pages differ in height, so the dialog is fitted again after each switch. The width stays
    // as present() fixed it.
    adjustSize();
}

// A second call while installing is ignored, so there is one download at a time.
void UpdateDialog::install() {
    if (m_installing)
        return;
    m_installing = true;
    m_error.reset();
    m_progress = DownloadProgress{};
    // Started before the coroutine, because the task runs at once up to its first suspension and
    // may report progress that needs the clock.
    m_transferClock.start();
    refresh();
    runInstall(QPointer<UpdateDialog>(this), &m_operations);
}

// Works from its parameters, which are kept in the coroutine frame, and never from a dialog member
// without checking the pointer first. The operations object must outlive the call it is awaiting.
QCoro::Task<> UpdateDialog::runInstall(QPointer<UpdateDialog> dialog,
                                       UpdateOperations *operations) {
    std::optional<QString> failure;
    try {
        // Named before co_await: gcc 12 mishandles a lambda temporary there.
        std::function<void(const DownloadProgress &)> onProgress =
            [dialog](const DownloadProgress &progress) {
                if (dialog)
                    dialog->setProgress(progress);
            };
        co_await operations->downloadAndInstall(std::move(onProgress));
    } catch (const Error &error) {
        // Set even when the message is empty, so that a failure without text still differs from
        // success, where the optional holds nothing.
        failure = error.message();
    }
    if (dialog)
        dialog->finishInstall(failure);
}

// Each report redraws the whole dialog, which is also when the speed gets updated; between reports
// it stands still.
void UpdateDialog::setProgress(const DownloadProgress &progress) {
    m_progress = progress;
    refresh();
}

// Merely asks for the stop. The dialog remains in the installing stage until the awaited call
// returns and finishInstall() runs.
void UpdateDialog::cancelInstall() {
    if (m_installing)
        m_operations.cancel();
}

// Ends the installing stage with one of three outcomes: cancelled, failed or complete. The first
// two drop the progress and return to the available page, where the user can start again.
void UpdateDialog::finishInstall(const std::optional<QString> &failure) {
    m_installing = false;
    // Makes refresh() treat the elapsed time as zero, which empties the speed label.
    m_transferClock.invalidate();
    // Cancellation arrives as an ordinary error and is told apart by its message. An empty
    // optional equals no string, so success does not match here.
    if (failure == updateCancelledMessage()) {
        // The user's own choice needs no error box.
        m_progress.reset();
        m_error.reset();
    } else if (failure) {
        qCWarning(lcUpdater).noquote() << "Failed to install update:" << *failure;
        m_progress.reset();
        // An error without text gets a general sentence, as the box would otherwise appear empty.
        m_error = failure->isEmpty() ? QStringLiteral("Failed to install update") : *failure;
    } else {
        m_complete = true;
    }
    refresh();
}

void UpdateDialog::restartNow() {
    // Removes the message of an earlier failed restart before trying again.
    m_error.reset();
    refresh();
    runRelaunch(QPointer<UpdateDialog>(this), &m_operations);
}

QCoro::Task<> UpdateDialog::runRelaunch(QPointer<UpdateDialog> dialog,
                                        UpdateOperations *operations) {
    QString failure;
    try {
        co_await operations->relaunch();
    } catch (const Error &error) {
        failure = error.message();
    }
    // A relaunch that reports no failure needs no change to the dialog, so there is no counterpart
    // for success.
    if (dialog && !failure.isEmpty())
        dialog->finishRelaunch(failure);
}

// m_complete stays set, so the error appears on the complete page and Restart Now can be pressed
// again.
void UpdateDialog::finishRelaunch(const QString &failure) {
    qCWarning(lcUpdater).noquote() << "Failed to relaunch application:" << failure;
    m_error = failure;
    refresh();
}

void UpdateDialog::restartLater() {
    // Leaves the complete stage, so the next present() starts at the available page with whatever
    // update is set by then.
    m_complete = false;
    refresh();
    close();
}

void UpdateDialog::openDownloadPage() {
    runOpen(m_urlOpener, downloadPage());
}

// The address is taken by value and so lives in the coroutine frame, beyond the caller's
// temporary. The dialog is not touched here, so no guarded pointer is needed.
QCoro::Task<> UpdateDialog::runOpen(UrlOpener *opener, QUrl url) {
    try {
        // A missing opener is thrown as an Error so that it ends in the same log warning as a
        // failed attempt.
        if (!opener)
            throw Error(QStringLiteral("Not running inside the application host"));
        co_await opener->openUrl(std::move(url));
    } catch (const Error &error) {
        qCWarning(lcUpdater).noquote() << "Failed to open external link:" << error.message();
    }
}

} // namespace quilltide
