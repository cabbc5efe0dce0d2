/*
 * A frame that turns a SkillGenerator's inputs into widgets the user can edit. It owns no skill
 * data of its own: it holds a reference to the generator next to pointers to the fields, and hands
 * those pointers out through read-only accessors.
 */
#pragma once

#include "ui/theme/themepalette.h"

#include <QFrame>
#include <QMap>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quilltide {

class SkillGenerator;

// The generator's left panel, "Skill Input": the target tools, the description and the
// optional details, each edit passed straight to the generator.
class SkillInputPanel final : public QFrame {
    Q_OBJECT
public:
    explicit SkillInputPanel(SkillGenerator &generator, QWidget *parent = nullptr);

    static QString descriptionPlaceholder();
    void setPalette(const ThemePalette &palette);

    // QMap::value() returns a null pointer for an id that has no box, so check the result before
    // using it.
    QCheckBox *frameworkBox(const QString &id) const { return m_frameworks.value(id); }
    QPlainTextEdit *descriptionEditor() const { return m_description; }
    QPushButton *detailsToggle() const { return m_detailsToggle; }
    QWidget *detailsArea() const { return m_details; }
    QLineEdit *authorField() const { return m_author; }
    QLineEdit *versionField() const { return m_version; }
    QLineEdit *tagsField() const { return m_tags; }
    QLineEdit *licenseField() const { return m_license; }
    QLineEdit *allowedToolsField() const { return m_allowedTools; }

private:
    void pushDetails();
    void refreshDetailsToggle();

    // Held by reference and not owned, so the generator has to outlive the panel.
    SkillGenerator &m_generator;
    QMap<QString, QCheckBox *> m_frameworks;
    QPlainTextEdit *m_description;
    QPushButton *m_detailsToggle;
    QWidget *m_details;
    QLineEdit *m_author;
    QLineEdit *m_version;
    QLineEdit *m_tags;
    QLineEdit *m_license;
    QLineEdit *m_allowedTools;
    ThemePalette m_palette;
};

} // namespace quilltide
