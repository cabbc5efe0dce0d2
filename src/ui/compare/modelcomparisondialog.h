#pragma once

#include "refine/compare/comparisonkeeper.h"
#include "refine/compare/comparisonpair.h"
#include "refine/compare/comparisonrequest.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace quilltide {

class AppStore;
class ComparisonColumn;
class ComparisonRunner;
class HistoryDatabase;
class HostServices;
class OllamaModelList;
class StopComparisonDialog;

// "Compare models": picks 2 to 4 provider/model pairs (the current one first) and a repeat
// count, runs the workspace's request on all of them at once and shows a column per pair.
// Stop ends every call; closing while calls run asks first. A kept answer is announced with
// kept(); the workspace shows it.
class ModelComparisonDialog final : public QDialog {
    Q_OBJECT
public:
    // `host` and `database` are null outside the host.
    ModelComparisonDialog(AppStore &store, HostServices *host, HistoryDatabase *database,
                          ComparisonRequest request, QWidget *parent = nullptr);
    ~ModelComparisonDialog() override;

    ComparisonRunner &runner() const { return *m_runner; }
    // Ollama's installed models are still being asked for.
    bool isLoadingModels() const;
    // The pairs picked now, in column order.
    QList<ComparisonPair> pickedPairs() const;
    // Shows exactly these pairs in the pickers (2 to 4; ones not offered are added).
    void setPickedPairs(const QList<ComparisonPair> &pairs);
    void setRepeats(int repeats);
    // Starts a run with the picked pairs; does nothing while one runs.
    void startRun();

    QList<QComboBox *> pairPickers() const { return m_pickers; }
    QPushButton *addPairButton() const { return m_addPair; }
    QSpinBox *repeatBox() const { return m_repeats; }
    QPushButton *runButton() const { return m_run; }
    QPushButton *stopButton() const { return m_stop; }
    QLabel *problemLabel() const { return m_problem; }
    QList<ComparisonColumn *> columns() const { return m_columns; }
    // The question asked before closing while calls run; null when not open.
    StopComparisonDialog *stopDialog() const;

public Q_SLOTS:
    // While calls run, asks first.
    void reject() override;

Q_SIGNALS:
    void kept(const KeptVersion &version);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void addPicker(const ComparisonPair &pair);
    void removePicker(int index);
    void fillPicker(QComboBox *picker, const ComparisonPair &pair);
    void refillPickers();
    void rebuildColumns();
    void refreshControls();
    void keep(int column, int repeat);

    AppStore &m_store;
    ComparisonRequest m_request;
    ComparisonRunner *m_runner;
    OllamaModelList *m_ollama;
    QList<ComparisonPair> m_available;
    QWidget *m_pickerRow;
    QHBoxLayout *m_pickerLayout;
    QList<QComboBox *> m_pickers;
    QList<QToolButton *> m_removers;
    QPushButton *m_addPair;
    QSpinBox *m_repeats;
    QPushButton *m_run;
    QPushButton *m_stop;
    QLabel *m_problem;
    QWidget *m_columnArea;
    QHBoxLayout *m_columnLayout;
    QList<ComparisonColumn *> m_columns;
    QPointer<StopComparisonDialog> m_stopDialog;
};

} // namespace quilltide
