#pragma once

#include "model/records.h"

#include <QFrame>

class QLabel;

namespace quilltide {

// The card beside an entry of the template picker: the template's name, its description with
// the description markup, and the label of the group it stands in when it has a category.
class TemplateHoverCard final : public QFrame {
    Q_OBJECT
public:
    explicit TemplateHoverCard(QWidget *parent = nullptr);

    // Fills the card; `groupLabel` is shown as a badge only when the template has a category.
    void setTemplate(const SystemPrompt &prompt, const QString &groupLabel);
    const QString &templateId() const { return m_templateId; }

    QString heading() const;
    QString descriptionHtml() const;
    // Empty when no badge is shown.
    QString badgeText() const;

private:
    QString m_templateId;
    QLabel *m_heading;
    QLabel *m_description;
    QLabel *m_badge;
};

} // namespace quilltide
