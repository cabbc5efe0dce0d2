#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quilltide {

// The figures of one call of a comparison.
struct ComparisonFigures {
    std::optional<qint64> firstTokenMs; // from sending to the first piece of text
    qint64 totalMs = 0;                 // from sending to the end of the answer
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    std::optional<qint64> totalTokens;
    std::optional<double> cost; // none: the model has no price, or usage was not reported
};

// One call of a comparison: one pair, one repeat.
struct ComparisonAnswer {
    enum class State { Waiting, Streaming, Done, Failed, Stopped };

    State state = State::Waiting;
    QString text;   // the whole answer, once done
    QString prompt; // its prompt part: as streamed so far, then as parsed
    QString title;
    QString error; // the provider's message when failed
    ComparisonFigures figures;
    QString meteringId; // the metering entry of the call, once recorded
    bool kept = false;

    bool isOver() const { return state != State::Waiting && state != State::Streaming; }
};

} // namespace quilltide
