/*
 * Runs database work on one dedicated thread and brings the outcome back to the awaiting
 * coroutine. execute() and select() wrap their SQL in a job, while run() posts a job to the
 * context object, whose event queue keeps jobs in the order they were posted. runJob() turns
 * whatever a job throws into an optional message, because an exception must not escape into the
 * thread's event loop, and run() throws that message again as Error on the awaiting side.
 */
#include "host/sqlite/sqlitedatabaseservice.h"

#include "host/error.h"
#include "host/nextsignal.h"
#include "host/sqlite/sqliteconnection.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <exception>
#include <optional>

namespace quilltide {

namespace {

// A job's failure message, or nothing when it succeeded.
using Outcome = std::optional<QString>;

// Opening happens inside the try block, so a file that cannot be opened fails this job alone and
// the next job tries again. A job that returns with its transaction still open counts as failed,
// although it threw nothing.
Outcome runJob(SqliteConnection &connection, const std::function<void(SqlSession &session)> &job) {
    Outcome failure;
    try {
        connection.open();
        job(connection);
        if (connection.rollBackOpenTransaction())
            failure = QStringLiteral("A database job ended inside a transaction; rolled back");
    } catch (const Error &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("A database job failed");
    }
    // A failed job must not leave the next one inside its transaction.
    if (failure)
        connection.rollBackOpenTransaction();
    if (failure && failure->isEmpty())
        failure = QStringLiteral("A database job failed");
    return failure;
}

} // namespace

SqliteDatabaseService::SqliteDatabaseService(QString path, int busyTimeoutMs)
    : m_path(std::move(path))
    , m_context(new QObject)
    , m_connection(std::make_unique<SqliteConnection>(m_path, busyTimeoutMs)) {
    m_thread.setObjectName(QStringLiteral("quilltide-database"));
    // Qt moves only objects without a parent to another thread, hence the bare QObject.
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

SqliteDatabaseService::~SqliteDatabaseService() {
    // Queued behind every job already sent, so pending writes still reach the file.
    QObject *context = m_context;
    SqliteConnection *connection = m_connection.get();
    QThread *thread = &m_thread;
    QMetaObject::invokeMethod(
        m_context,
        [context, connection, thread] {
            // Closing here keeps the work on the database thread; the connection's own destructor
            // later finds no handle and does nothing.
            connection->close();
            context->deleteLater();
            thread->quit();
        },
        Qt::QueuedConnection);
    // Queued jobs use the connection, so it must not be destroyed before they have run.
    m_thread.wait();
}

QCoro::Task<SqlWriteResult> SqliteDatabaseService::execute(QString sql, QList<SqlValue> values) {
    std::function<SqlWriteResult(SqlSession &)> job =
        [sql = std::move(sql), values = std::move(values)](SqlSession &session) {
            return session.execute(sql, values);
        };
    co_return co_await runDatabaseJob<SqlWriteResult>(*this, std::move(job));
}

QCoro::Task<QList<SqlRow>> SqliteDatabaseService::select(QString sql, QList<SqlValue> values) {
    std::function<QList<SqlRow>(SqlSession &)> job =
        [sql = std::move(sql), values = std::move(values)](SqlSession &session) {
            return session.select(sql, values);
        };
    co_return co_await runDatabaseJob<QList<SqlRow>>(*this, std::move(job));
}

QCoro::Task<> SqliteDatabaseService::run(std::function<void(SqlSession &session)> job) {
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    // The posted work may keep this raw pointer, because the destructor waits for it before the
    // connection goes away.
    SqliteConnection *connection = m_connection.get();
    auto work = [connection, promise, job = std::move(job)] {
        promise->addResult(runJob(*connection, job));
        promise->finish();
    };
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);

    // From here on nothing touches `this`: the service may be gone when the job answers.
    QFutureWatcher<Outcome> watcher;
    watcher.setFuture(future);
    // The watcher signals through the event loop of the awaiting thread, so a job still pending
    // here needs that loop running.
    if (!future.isFinished())
        co_await nextSignal(&watcher, &QFutureWatcherBase::finished);
    if (future.resultCount() == 0)
        throw Error(QStringLiteral("The database closed before the job ran"));
    const Outcome failure = future.result();
    if (failure)
        throw Error(*failure);
}

} // namespace quilltide
