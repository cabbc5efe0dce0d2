#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <optional>

namespace quilltide {

// The window's small key-value storage: one JSON object file whose members hold text values,
// read once at start and rewritten atomically, off the GUI thread, after changes. Changes made
// in one turn of the event loop are written together.
class LocalStorage final : public QObject {
    Q_OBJECT
public:
    // `readOnly`: changes stay in memory and the file is never written (the command line,
    // which changes no setting, must not rewrite the window's settings).
    enum class Access { readWrite, readOnly };

    explicit LocalStorage(QString path, QObject *parent = nullptr);
    LocalStorage(QString path, Access access, QObject *parent = nullptr);
    // Writes what is still pending before it goes.
    ~LocalStorage() override;

    std::optional<QString> item(const QString &key) const;
    void setItem(const QString &key, const QString &value);
    void removeItem(const QString &key);

    // Keeps `text` next to the file as "<file>.corrupt-<ms>", so that unreadable content that
    // is about to be overwritten is never destroyed silently. Once: nothing is written while
    // such a copy with the same bytes exists.
    void keepUnreadableCopy(const QByteArray &text);
    // Keeps the file as it is on disk now as "<file><suffix>" before it is overwritten.
    void keepCopyOfFile(const QString &suffix);
    bool isReadOnly() const { return m_access == Access::readOnly; }

    // Blocks until every change so far is on disk. For shutdown and tests.
    void flush();

    const QString &path() const { return m_path; }

Q_SIGNALS:
    // A write failed; the message says why.
    void writeFailed(const QString &message);

private:
    bool hasCopyWith(const QByteArray &text) const;
    void scheduleWrite();
    void writeNow();

    QString m_path;
    Access m_access = Access::readWrite;
    QMap<QString, QString> m_items;
    QStringList m_order; // keys in first-written order, so the file stays stable
    bool m_writeScheduled = false;
    QThreadPool m_writer;
};

} // namespace quilltide
