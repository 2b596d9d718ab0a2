# Turns a binary file into a C++ source holding its bytes: cmake -DIN=... -DOUT=... -DNAME=...
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" len)
math(EXPR count "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}" "// Generated from ${NAME}; do not edit.\n#include <cstddef>\n#include <cstdint>\n\nnamespace res {\nextern const std::uint8_t k${NAME}[${count}] = {\n${bytes}\n};\nextern const std::size_t k${NAME}Size = ${count};\n}  // namespace res\n")
