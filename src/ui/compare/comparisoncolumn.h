#pragma once

#include <QFrame>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabBar;

namespace quilltide {

class ComparisonRunner;

// One pair's column of a comparison: its name, a tab per repeat, the answer as it streams
// (laid out once per event-loop turn, however many pieces arrived), then its figures, the
// similarity of its repeats, an error in place of the answer, and "Keep as version".
class ComparisonColumn final : public QFrame {
    Q_OBJECT
public:
    ComparisonColumn(ComparisonRunner &runner, int column, QWidget *parent = nullptr);

    int column() const { return m_column; }
    int shownRepeat() const;
    void showRepeat(int repeat);

    QLabel *heading() const { return m_heading; }
    QTabBar *runTabs() const { return m_runs; }
    QPlainTextEdit *answerView() const { return m_answer; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *figuresLabel() const { return m_figures; }
    QLabel *similarityLabel() const { return m_similarity; }
    QPushButton *keepButton() const { return m_keep; }

Q_SIGNALS:
    void keepRequested(int column, int repeat);

private:
    void onAppended(int column, int repeat, const QString &piece);
    void onReplaced(int column, int repeat, const QString &text);
    void flushPending();
    void refresh();
    void followEnd();

    ComparisonRunner &m_runner;
    int m_column;
    QLabel *m_heading;
    QTabBar *m_runs;
    QLabel *m_status;
    QPlainTextEdit *m_answer;
    QLabel *m_figures;
    QLabel *m_similarity;
    QPushButton *m_keep;
    QString m_pending;
    bool m_flushQueued = false;
};

} // namespace quilltide
