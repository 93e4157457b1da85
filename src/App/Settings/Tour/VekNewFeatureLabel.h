#pragma once

#include <QLabel>
#include <QString>

// Page dot of the new-feature tour: shows name + "_on.png" or
// name + "_off.png" at the picture's size and reports the mouse entering it.
class VekNewFeatureLabel : public QLabel
{
    Q_OBJECT

public:
    VekNewFeatureLabel(const QString &name, QWidget *parent = nullptr);

    void setOn(bool on);
    QString name() const { return m_strName; }

signals:
    void clicked(VekNewFeatureLabel *label);

protected:
    void enterEvent(QEvent *event) override;

private:
    Q_DISABLE_COPY(VekNewFeatureLabel)
    QString m_strName;
};
