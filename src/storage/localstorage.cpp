/*
 * Holds string settings in memory and mirrors them to one JSON file. The constructor loads the
 * file. Reads then come from memory, while each effective change goes through scheduleWrite() to
 * writeNow(), which serialises the whole store and hands the bytes to the single writer thread.
 * m_writeScheduled is the link between them: it merges changes waiting for the same write and
 * tells flush() and the destructor whether one is still owed.
 */
#include "storage/localstorage.h"

#include "model/boundedjson.h"

#include "host/error.h"
#include "host/logging.h"
#include "host/vault/vaultdiskio.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace quilltide {

namespace {

// Turns a thrown Error into a false result with its message in `error`, which is left unchanged on
// success.
bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error) {
    // Owner-only, flushed and renamed into place; a failure carries the system's reason ("No
    // space left on device"), where QSaveFile often says only "Unknown error".
    try {
        VaultDiskIo::writeAtomically(path, bytes);
    } catch (const Error &failure) {
        *error = failure.message();
        return false;
    }
    return true;
}

} // namespace

LocalStorage::LocalStorage(QString path, QObject *parent)
    : LocalStorage(std::move(path), Access::readWrite, parent) {}

LocalStorage::LocalStorage(QString path, Access access, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_access(access) {
    // One writer thread keeps the writes in the order they were made.
    m_writer.setMaxThreadCount(1);

    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcStore).noquote() << "Cannot read" << m_path << file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    const auto parsed =
        BoundedJson::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!parsed || !parsed->is_object()) {
        qCWarning(lcStore).noquote() << "Ignoring unreadable local storage" << m_path;
        // The store stays empty after this, so the next write would replace these bytes with new
        // content.
        keepUnreadableCopy(bytes);
        return;
    }
    // Members that are not strings are skipped, so they vanish from the file at the next write.
    for (const auto &[key, value] : parsed->items()) {
        if (!value.is_string())
            continue;
        const QString name = QString::fromStdString(key);
        m_items.insert(name, QString::fromStdString(value.get<std::string>()));
        m_order.append(name);
    }
}

LocalStorage::~LocalStorage() {
    if (m_writeScheduled)
        writeNow();
    m_writer.waitForDone();
}

std::optional<QString> LocalStorage::item(const QString &key) const {
    const auto found = m_items.constFind(key);
    if (found == m_items.constEnd())
        return std::nullopt;
    return *found;
}

void LocalStorage::setItem(const QString &key, const QString &value) {
    // A new key goes to the end, while an existing one keeps its place: setting a, b, then a again
    // leaves the order a, b.
    if (!m_items.contains(key))
        m_order.append(key);
    m_items.insert(key, value);
    scheduleWrite();
}

void LocalStorage::removeItem(const QString &key) {
    // Removing an absent key changes nothing and so causes no write.
    if (m_items.remove(key) == 0)
        return;
    m_order.removeAll(key);
    scheduleWrite();
}

bool LocalStorage::hasCopyWith(const QByteArray &text) const {
    const QFileInfo info(m_path);
    const QDir folder = info.absoluteDir();
    const QStringList copies =
        folder.entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files);
    for (const QString &name : copies) {
        QFile copy(folder.filePath(name));
        // Comparing sizes first avoids reading copies that cannot match.
        if (copy.size() == text.size() && copy.open(QIODevice::ReadOnly) && copy.readAll() == text)
            return true;
    }
    return false;
}

// Copies what is on disk, so changes not yet written are absent from it.
void LocalStorage::keepCopyOfFile(const QString &suffix) {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString copy = m_path + suffix;
    QString error;
    if (!writeAtomically(copy, file.readAll(), &error))
        qCWarning(lcStore).noquote() << error;
    else
        qCWarning(lcStore).noquote() << "Kept the settings of a newer version as" << copy;
}

void LocalStorage::keepUnreadableCopy(const QByteArray &text) {
    if (hasCopyWith(text))
        return;
    const QString copy =
        m_path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    QString error;
    // Synchronous on purpose: it must be on disk before the overwrite that follows it.
    if (!writeAtomically(copy, text, &error))
        qCWarning(lcStore).noquote() << error;
    else
        qCWarning(lcStore).noquote() << "Kept unreadable settings as" << copy;
}

void LocalStorage::flush() {
    if (m_writeScheduled)
        writeNow();
    m_writer.waitForDone();
}

void LocalStorage::scheduleWrite() {
    // Read-only access never sets the flag, which also keeps flush() and the destructor from
    // writing.
    if (m_writeScheduled || m_access == Access::readOnly)
        return;
    m_writeScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // flush() may already have done this write and cleared the flag; the timer then has
        // nothing to do.
        if (m_writeScheduled)
            writeNow();
    });
}

void LocalStorage::writeNow() {
    m_writeScheduled = false;
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (const QString &key : std::as_const(m_order))
        document[key.toStdString()] = m_items.value(key).toStdString();
    const std::string text = document.dump();
    // The worker gets its own path and bytes, so later changes to m_items cannot affect a write in
    // progress.
    QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    QPointer<LocalStorage> self(this);
    m_writer.start([path = m_path, bytes = std::move(bytes), self] {
        QString error;
        if (!writeAtomically(path, bytes, &error)) {
            qCWarning(lcStore).noquote() << error;
            // This runs on the writer thread, so the signal is queued to the application object's
            // thread, where `self` is checked in case the storage has gone by then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, error] {
                    if (self)
                        Q_EMIT self->writeFailed(error);
                },
                Qt::QueuedConnection);
        }
    });
}

} // namespace quilltide
