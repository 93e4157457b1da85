#pragma once

#include <QtGlobal>

#include <array>
#include <string>

// The detailed profile returned by VekLoginOptionIntf::userInfo. The login
// library owns it; callers read it right after the call. Members stay in
// this order and with these types, as the library declares them; only
// userId is read by this program.
struct USER_INFO
{
    std::array<bool, 2> flags1{};
    std::array<qint32, 2> numbers2{};
    std::wstring text3;
    std::array<qint32, 3> numbers4{};
    std::array<std::wstring, 4> texts5;
    qint32 userId = 0; // the user's numeric id ("UIN")
    std::array<std::wstring, 2> texts7;
    std::array<qint32, 3> numbers8{};
    std::wstring text9;
    qint32 number10 = 0;
    std::array<std::wstring, 2> texts11;
    qint32 number12 = 0;
    std::array<std::wstring, 2> texts13;
    qint32 number14 = 0;
    std::array<std::wstring, 10> texts15;
    qint32 number16 = 0;
    std::array<std::wstring, 5> texts17;
    std::array<qint32, 2> numbers18{};
    std::wstring text19;
    std::array<bool, 4> flags20{};
    std::array<qint32, 3> numbers21{};
    std::wstring text22;
};
