#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

// The user record that the login library passes with sigLoginSuccess (by
// value, through a queued connection). Members stay in this order and with
// these types, as the library declares them; this program reads only the
// login code. The two lists own their records, so copies are deep.
class TvUserInfo
{
public:
    struct GroupA
    {
        std::array<QString, 8> texts;
        QStringList list;
        std::array<QString, 3> moreTexts;
        std::array<bool, 4> flags{};
    };
    struct GroupB
    {
        std::array<QString, 4> texts;
        bool flag = false;
    };
    struct TextPair
    {
        QString first;
        QString second;
    };
    struct GroupD
    {
        std::array<QString, 13> texts;
        std::array<bool, 2> flags{};
    };

    TvUserInfo() = default;
    TvUserInfo(const TvUserInfo &other);
    TvUserInfo &operator=(const TvUserInfo &other);
    ~TvUserInfo();

    QString loginCode() const { return texts[LoginCodeText]; }
    void setLoginCode(const QString &code) { texts[LoginCodeText] = code; }

    static constexpr int LoginCodeText = 3;

    std::array<QString, 12> texts;
    std::array<qint32, 2> numbers{};
    std::array<bool, 6> flags{};
    GroupA groupA;
    QList<GroupB *> groupBList;  // owned
    QList<TextPair *> pairList;  // owned
    GroupD groupD;
    TextPair pair;
    std::array<QString, 2> tailTexts;

private:
    void copyOwnedLists(const TvUserInfo &other);
    void clearOwnedLists();
};

Q_DECLARE_METATYPE(TvUserInfo)
