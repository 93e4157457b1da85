# Writes the demo world that offers a newer version of the main program:
#   cmake -DIN=<world.json> -DOUT=<file> -DVERSION=<a.b.c.d> -P make-demo-update.cmake
cmake_minimum_required(VERSION 3.16)
file(READ "${IN}" world)
string(JSON main GET "${world}" updates 0)
string(JSON main SET "${main}" fileVersion "\"${VERSION}\"")
string(JSON main SET "${main}" fileDescription "\"1. 文件传输更快，断点续传更稳定\\n2. 新增两款皮肤\\n3. 修正若干已知问题\"")
string(JSON main SET "${main}" id "\"main-${VERSION}\"")
string(JSON main SET "${main}" file "\"update/${VERSION}.exe\"")
string(JSON world SET "${world}" updates 0 "${main}")
file(WRITE "${OUT}" "${world}")
