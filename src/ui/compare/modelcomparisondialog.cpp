/*
 * Connects a row of model pickers to a comparison runner and shows one column per pair that runs.
 * The pickers are filled from m_available, and startRun() checks the picked pairs before handing
 * them to the runner with the request. The runner's started signal then builds the columns, which
 * follow the answers by themselves, and its finished signal frees the controls again. A column's
 * keep request goes back through the runner and leaves as kept(). Every way of closing passes
 * through reject(), so running calls are not dropped without a question.
 */
#include "ui/compare/modelcomparisondialog.h"

#include "providers/ollamamodellist.h"
#include "refine/compare/comparisonchoices.h"
#include "refine/compare/comparisonrunner.h"
#include "storage/appstore.h"
#include "ui/compare/comparisoncolumn.h"
#include "ui/compare/stopcomparisondialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quilltide {

ModelComparisonDialog::ModelComparisonDialog(AppStore &store, HostServices *host,
                                             HistoryDatabase *database, ComparisonRequest request,
                                             QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_request(std::move(request))
    , m_runner(new ComparisonRunner(store, host, database, this))
    , m_ollama(new OllamaModelList(host, this))
    , m_pickerRow(new QWidget(this))
    , m_pickerLayout(new QHBoxLayout(m_pickerRow))
    , m_addPair(new QPushButton(QStringLiteral("Add model"), this))
    , m_repeats(new QSpinBox(this))
    , m_run(new QPushButton(QStringLiteral("Run"), this))
    , m_stop(new QPushButton(QStringLiteral("Stop"), this))
    , m_problem(new QLabel(this))
    , m_columnArea(new QWidget(this))
    , m_columnLayout(new QHBoxLayout(m_columnArea)) {
    setObjectName(QStringLiteral("modelComparisonDialog"));
    setWindowTitle(QStringLiteral("Compare models"));
    setAccessibleName(windowTitle());
    // Inside a small window: at full size it ran past the window and the screen's edge.
    QWidget *owner = parent ? parent->window() : nullptr;
    // An owner of 1000 by 700 gives 950 by 665. The multiplication comes first because 95 / 100 is
    // 0 in whole numbers. Without an owner the full size is used.
    resize(owner ? std::min(1200, owner->width() * 95 / 100) : 1200,
           owner ? std::min(720, owner->height() * 95 / 100) : 720);

    auto *title = new QLabel(QStringLiteral("Compare models"), this);
    title->setProperty("heading", true);
    auto *description = new QLabel(
        QStringLiteral("Sends the same input with the same template to every model at once. "
                       "Nothing is stored unless you keep an answer."),
        this);
    description->setWordWrap(true);
    description->setProperty("muted", true);

    m_pickerLayout->setContentsMargins(0, 0, 0, 0);
    m_pickerLayout->setSpacing(6);
    m_addPair->setAccessibleName(m_addPair->text());
    m_addPair->setAutoDefault(false);
    auto *repeatLabel = new QLabel(QStringLiteral("Repeat"), this);
    repeatLabel->setBuddy(m_repeats);
    m_repeats->setRange(1, ComparisonChoices::kMaxRepeats);
    m_repeats->setAccessibleName(QStringLiteral("Repeat"));
    m_repeats->setToolTip(QStringLiteral("How many times each model answers"));
    m_run->setAccessibleName(m_run->text());
    // Enter starts a run. The other push buttons here switch auto-default off, so having the focus
    // does not make them take Enter over.
    m_run->setDefault(true);
    m_stop->setAccessibleName(m_stop->text());
    m_stop->setToolTip(QStringLiteral("Stop every model"));
    m_stop->setAutoDefault(false);
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setProperty("error", true);
    m_problem->setAccessibleName(QStringLiteral("Problem"));
    m_problem->hide();

    // The pickers have a row of their own: beside the run controls they made the dialog wider
    // than a small window.
    auto *controls = new QHBoxLayout;
    controls->addWidget(m_addPair);
    controls->addStretch(1);
    controls->addWidget(repeatLabel);
    controls->addWidget(m_repeats);
    controls->addSpacing(12);
    controls->addWidget(m_run);
    controls->addWidget(m_stop);

    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(10);
    auto *closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setAccessibleName(closeButton->text());
    closeButton->setAutoDefault(false);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(closeButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addWidget(m_pickerRow);
    layout->addLayout(controls);
    layout->addWidget(m_problem);
    layout->addWidget(m_columnArea, 1);
    layout->addLayout(bottom);

    // The first list is made with no Ollama models, so the pickers can be used at once; the
    // changed handler below builds it again when those models are known.
    m_available = ComparisonChoices::available(store.settings(), {});
    for (const ComparisonPair &pair :
         ComparisonChoices::initial(m_available, ComparisonChoices::kMinPairs))
        addPicker(pair);
    // Fills up to the minimum when too few initial pairs were found. The first offered pair is
    // repeated, or a default-constructed one is passed if nothing is offered.
    while (m_pickers.size() < ComparisonChoices::kMinPairs)
        addPicker(m_available.value(0));

    connect(m_addPair, &QPushButton::clicked, this, [this] {
        // The next pair not picked yet, else the current one again.
        const QList<ComparisonPair> picked = pickedPairs();
        ComparisonPair next = m_available.value(0);
        for (const ComparisonPair &pair : std::as_const(m_available))
            if (!picked.contains(pair)) {
                next = pair;
                break;
            }
        addPicker(next);
    });
    connect(m_run, &QPushButton::clicked, this, &ModelComparisonDialog::startRun);
    connect(m_stop, &QPushButton::clicked, m_runner, &ComparisonRunner::stop);
    connect(closeButton, &QPushButton::clicked, this, &ModelComparisonDialog::reject);
    // Columns are built on the runner's signal and not on the click, so the pairs they read are
    // those of the run that began.
    connect(m_runner, &ComparisonRunner::started, this, &ModelComparisonDialog::rebuildColumns);
    connect(m_runner, &ComparisonRunner::finished, this, &ModelComparisonDialog::refreshControls);
    connect(m_ollama, &OllamaModelList::changed, this, [this] {
        m_available = ComparisonChoices::available(m_store.settings(), m_ollama->models());
        refillPickers();
    });
    // Asked after changed is connected, so that even an immediate reply reaches the pickers.
    m_ollama->refresh(store.settings().ollamaBaseUrl);
    refreshControls();
}

// Stops the calls while the dialog and its members are still whole. The runner is a child object,
// so it would otherwise be destroyed later, in the base class destructor, and signals sent by
// stopping must still find a complete dialog.
ModelComparisonDialog::~ModelComparisonDialog() {
    m_runner->stop();
}

bool ModelComparisonDialog::isLoadingModels() const {
    return m_ollama->isLoading();
}

// A picker whose data cannot be parsed is left out, so the result can be shorter than m_pickers;
// startRun() therefore checks the number of pairs again.
QList<ComparisonPair> ModelComparisonDialog::pickedPairs() const {
    QList<ComparisonPair> pairs;
    for (const QComboBox *picker : m_pickers)
        if (const auto pair = ComparisonPair::parse(picker->currentData().toString()))
            pairs.append(*pair);
    return pairs;
}

// Surplus pickers go first, from the end, and never below the minimum; then each pair goes to the
// picker at its own position, with new pickers made as needed. Pairs beyond kMaxPairs are ignored.
void ModelComparisonDialog::setPickedPairs(const QList<ComparisonPair> &pairs) {
    while (m_pickers.size() > pairs.size() && m_pickers.size() > ComparisonChoices::kMinPairs)
        removePicker(static_cast<int>(m_pickers.size() - 1));
    for (qsizetype i = 0; i < pairs.size() && i < ComparisonChoices::kMaxPairs; ++i) {
        // fillPicker() can select just what is in m_available, so a pair not offered has to join
        // the list before its picker is filled.
        if (!m_available.contains(pairs.at(i)))
            m_available.append(pairs.at(i));
        if (i < m_pickers.size())
            fillPicker(m_pickers.at(i), pairs.at(i));
        else
            addPicker(pairs.at(i));
    }
}

void ModelComparisonDialog::setRepeats(int repeats) {
    m_repeats->setValue(repeats);
}

// Rebuilds the entries from m_available and selects the pair by its key. The blocker keeps the
// picker silent meanwhile, since clearing and filling would report selections nobody made.
void ModelComparisonDialog::fillPicker(QComboBox *picker, const ComparisonPair &pair) {
    const QSignalBlocker blocker(picker);
    picker->clear();
    for (const ComparisonPair &choice : std::as_const(m_available))
        picker->addItem(choice.label(), choice.key());
    const int at = picker->findData(pair.key());
    // findData() gives -1 for a pair that is not listed, and the first entry is then selected
    // instead.
    picker->setCurrentIndex(std::max(0, at));
}

void ModelComparisonDialog::refillPickers() {
    // Read before the refill, because clearing a picker also loses its selection.
    const QList<ComparisonPair> picked = pickedPairs();
    for (qsizetype i = 0; i < m_pickers.size(); ++i)
        fillPicker(m_pickers.at(i), picked.value(i, m_available.value(0)));
}

// Appends a picker together with its remove button, so that both lists share one index. At
// kMaxPairs nothing is added.
void ModelComparisonDialog::addPicker(const ComparisonPair &pair) {
    if (m_pickers.size() >= ComparisonChoices::kMaxPairs)
        return;
    const int number = static_cast<int>(m_pickers.size()) + 1;
    auto *picker = new QComboBox(m_pickerRow);
    picker->setAccessibleName(QStringLiteral("Model %1").arg(number));
    picker->setToolTip(picker->accessibleName());
    // The width follows the 14 characters set below and not the longest entry, so a long model
    // name cannot widen the dialog.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(14);
    auto *remover = new QToolButton(m_pickerRow);
    remover->setText(QStringLiteral("×"));
    remover->setToolTip(QStringLiteral("Remove model %1").arg(number));
    remover->setAccessibleName(remover->toolTip());
    fillPicker(picker, pair);
    m_pickerLayout->addWidget(picker, 1);
    m_pickerLayout->addWidget(remover);
    m_pickers.append(picker);
    m_removers.append(remover);
    connect(remover, &QToolButton::clicked, this,
            [this, picker] { removePicker(static_cast<int>(m_pickers.indexOf(picker))); });
    refreshControls();
}

// Refuses an index out of range, including the -1 of a failed lookup, and any removal that would
// go below the minimum. Picker and button leave their lists at the same index, which keeps the
// lists aligned.
void ModelComparisonDialog::removePicker(int index) {
    if (index < 0 || index >= m_pickers.size() || m_pickers.size() <= ComparisonChoices::kMinPairs)
        return;
    delete m_pickers.takeAt(index);
    delete m_removers.takeAt(index);
    // The names carry positions, so they are numbered again: with the second of three gone, "Model
    // 3" becomes "Model 2".
    for (qsizetype i = 0; i < m_pickers.size(); ++i) {
        m_pickers.at(i)->setAccessibleName(QStringLiteral("Model %1").arg(i + 1));
        m_pickers.at(i)->setToolTip(m_pickers.at(i)->accessibleName());
        m_removers.at(i)->setToolTip(QStringLiteral("Remove model %1").arg(i + 1));
        m_removers.at(i)->setAccessibleName(m_removers.at(i)->toolTip());
    }
    refreshControls();
}

// Checks every picked pair before anything is sent, so one unusable pair holds back the whole run
// and all problems appear together.
void ModelComparisonDialog::startRun() {
    if (m_runner->isRunning())
        return;
    const QList<ComparisonPair> pairs = pickedPairs();
    QStringList problems;
    for (const ComparisonPair &pair : pairs) {
        const QString problem = ComparisonChoices::problem(pair, m_store.settings());
        // Pairs that share a problem report it once.
        if (!problem.isEmpty() && !problems.contains(problem))
            problems.append(problem);
    }
    m_problem->setText(problems.join(QLatin1Char('\n')));
    // Also hides the message of an earlier attempt once the pairs have no problem left.
    m_problem->setVisible(!problems.isEmpty());
    if (!problems.isEmpty() || pairs.size() < ComparisonChoices::kMinPairs)
        return;
    m_runner->run(m_request, pairs, m_repeats->value());
    refreshControls();
}

// The old columns must go first: they look up answers in the same runner by index, and would show
// the new run's answers under the old headings.
void ModelComparisonDialog::rebuildColumns() {
    qDeleteAll(m_columns);
    m_columns.clear();
    for (int column = 0; column < m_runner->pairs().size(); ++column) {
        auto *view = new ComparisonColumn(*m_runner, column, m_columnArea);
        // Equal stretch gives the columns equal shares of the spare width.
        m_columnLayout->addWidget(view, 1);
        m_columns.append(view);
        connect(view, &ComparisonColumn::keepRequested, this, &ModelComparisonDialog::keep);
    }
}

// Works everything out from the runner's state and the number of pickers, so it can be called
// after any change to either. The pairs and the repeat count are locked during a run.
void ModelComparisonDialog::refreshControls() {
    const bool running = m_runner->isRunning();
    m_run->setEnabled(!running);
    m_stop->setEnabled(running);
    m_addPair->setEnabled(!running && m_pickers.size() < ComparisonChoices::kMaxPairs);
    m_repeats->setEnabled(!running);
    for (QComboBox *picker : std::as_const(m_pickers))
        picker->setEnabled(!running);
    // At the minimum the remove buttons disappear, as removePicker() would refuse the click
    // anyway.
    for (QToolButton *remover : std::as_const(m_removers))
        remover->setVisible(!running && m_pickers.size() > ComparisonChoices::kMinPairs);
}

void ModelComparisonDialog::keep(int column, int repeat) {
    // Nothing is announced when the runner returns no version.
    if (const std::optional<KeptVersion> version = m_runner->keep(column, repeat))
        Q_EMIT kept(*version);
}

StopComparisonDialog *ModelComparisonDialog::stopDialog() const {
    return m_stopDialog;
}

// Closes at once when idle. During a run it opens the question instead, and a further attempt
// while that is open does nothing, so questions cannot pile up.
void ModelComparisonDialog::reject() {
    if (!m_runner->isRunning()) {
        QDialog::reject();
        return;
    }
    if (m_stopDialog)
        return;
    auto *question = new StopComparisonDialog(this);
    // The question deletes itself on closing, and the QPointer in m_stopDialog then turns null,
    // which lets a later attempt ask again.
    question->setAttribute(Qt::WA_DeleteOnClose);
    m_stopDialog = question;
    connect(question, &QDialog::accepted, this, [this] {
        m_runner->stop();
        // Calls the base version directly; the override is for asking, and the user has already
        // answered.
        QDialog::reject();
    });
    // open() returns at once, so answers keep streaming behind the question, and declining it
    // leaves the run untouched.
    question->open();
}

// Covers closing by the window's own controls. The event is ignored during a run, which keeps the
// window open while reject() asks; when idle, QDialog handles it as usual.
void ModelComparisonDialog::closeEvent(QCloseEvent *event) {
    if (m_runner->isRunning()) {
        event->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace quilltide
