#pragma once

#include "model/records.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace quilltide {

class AppStore;
class TagPicker;
class ThemeManager;

// "Manage Tags" for one version: a tag picker over a pending selection that starts as the
// version's current tags. "Save Tags" adds the new ones, then removes the dropped ones, one
// after the other, and closes; "Cancel" forgets the pending changes. Tags created in the
// picker are stored at once, whichever button ends the dialog.
class ManageTagsDialog final : public QDialog {
    Q_OBJECT
public:
    ManageTagsDialog(AppStore &store, ThemeManager &themes, QWidget *parent = nullptr);

    static QString description(VersionType type);

    // The version the dialog works on. Another version, or other current tags, reset the
    // pending selection to those tags.
    void setVersion(const QString &versionId, VersionType type, const QList<Tag> &currentTags);
    const QString &versionId() const { return m_versionId; }
    VersionType versionType() const { return m_type; }
    const QList<Tag> &currentTags() const { return m_current; }

    TagPicker *picker() const { return m_picker; }
    QLabel *descriptionLabel() const { return m_description; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }
    bool saving() const { return m_saving; }

public Q_SLOTS:
    void reject() override;

Q_SIGNALS:
    // The pending changes have all been applied.
    void saved();

private:
    void applyPalette();
    void resetPending();
    QCoro::Task<> save();

    AppStore &m_store;
    ThemeManager &m_themes;
    QLabel *m_description;
    TagPicker *m_picker;
    QPushButton *m_cancel;
    QPushButton *m_save;
    QString m_versionId;
    VersionType m_type = VersionType::main;
    QList<Tag> m_current;
    bool m_saving = false;
};

} // namespace quilltide
