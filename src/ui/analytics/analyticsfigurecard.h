#pragma once

#include <QFrame>

class QLabel;

namespace quilltide {

// One figure of the usage dashboard: an icon and a caption over a large value, with an
// optional small note below it.
class AnalyticsFigureCard final : public QFrame {
    Q_OBJECT
public:
    AnalyticsFigureCard(const QString &caption, QWidget *parent = nullptr);

    void setIcon(const QPixmap &icon);
    void setValue(const QString &value, const QString &note = QString());

    QString caption() const;
    QString value() const;
    QString note() const;

private:
    void updateAccessibleName();

    QLabel *m_icon;
    QLabel *m_caption;
    QLabel *m_value;
    QLabel *m_note;
};

} // namespace quilltide
