# Script mode: writes OUT, a C++ source defining NS::IDENT() over the bytes of IN.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "#include <span>\nnamespace ${NS} {\nstatic const unsigned char k_data[${size} + 1] = {${bytes} 0};\nstd::span<const unsigned char> ${IDENT}() { return {k_data, ${size}}; }\n}\n")
