#pragma once

#include "FileTrans/Windows/Search/ZelkEmployeeSearchCandidate.h"

#include <QLabel>

class TvClickLabel;

// One hit of the colleague search: presence picture and name, the part
// that matched the search text in red bold.
class ZelkEmployeeSeHintEntryLabel : public QLabel
{
    Q_OBJECT

public:
    static constexpr int EntryHeight = 26;

    ZelkEmployeeSeHintEntryLabel(const QString &searchText, const ZelkEmployeeSearchCandidate &candidate,
                                 QWidget *parent = nullptr);

    QString employeeId() const { return m_employeeId; }
    TvClickLabel *textLabel() const { return m_text; }
    TvClickLabel *iconLabel() const { return m_icon; }

    // The name with the match marked: where the text occurs in the name, or
    // else where it occurs in the name's initials (one per character).
    static QString markedName(const QString &name, const QString &searchText);

signals:
    void sigSelEmployee(QString strCode);
    void sigEnterTool(QString strCode);

public slots:
    void slotClicked();

private slots:
    void slotEnteryEntry();

private:
    Q_DISABLE_COPY(ZelkEmployeeSeHintEntryLabel)

    TvClickLabel *m_icon = nullptr;
    TvClickLabel *m_text = nullptr;
    QString m_employeeId;
    QString m_name;
    QString m_iconPath;
    QString m_searchText;
};
