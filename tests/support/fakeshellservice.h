#pragma once

#include "host/error.h"
#include "host/shellservice.h"

#include <QList>

#include <functional>

namespace quilltide::test {

// Records each command and answers from a script; runs nothing.
class FakeShellService final : public ShellService {
public:
    struct Call {
        QString program;
        QStringList arguments;
    };

    QCoro::Task<ShellOutput> run(QString program, QStringList arguments) override {
        calls.append({program, arguments});
        if (!failWith.isEmpty())
            throw Error(failWith);
        co_return answer ? answer(program, arguments) : ShellOutput{0, {}, {}, {}};
    }
    QCoro::Task<ShellOutput> runWithInput(QString program, QStringList arguments,
                                          QByteArray input) override {
        calls.append({program, arguments});
        inputs.append(input);
        if (!failWith.isEmpty())
            throw Error(failWith);
        if (inputAnswer)
            co_return inputAnswer(program, arguments, input);
        co_return answer ? answer(program, arguments) : ShellOutput{0, {}, {}, {}};
    }

    QList<Call> calls;
    QList<QByteArray> inputs; // what each runWithInput call was given, in order
    std::function<ShellOutput(const QString &, const QStringList &)> answer;
    // Answers runWithInput when set; `answer` otherwise.
    std::function<ShellOutput(const QString &, const QStringList &, const QByteArray &)>
        inputAnswer;
    QString failWith; // non-empty: every call fails with this message
};

} // namespace quilltide::test
