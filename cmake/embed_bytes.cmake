# Writes a C++ source that holds a file's bytes as an array:
#   extern const uint8_t NAME[];  extern const size_t NAME_BYTES;
#   cmake -DIN=file -DOUT=source.cpp -DNAME=identifier -P embed_bytes.cmake

file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
# Sixteen bytes to a line.
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " body "${body}")
get_filename_component(name ${IN} NAME)
file(WRITE ${OUT}.new
  "// ${name}, made by the build (cmake/embed_bytes.cmake): do not edit.\n"
  "#include <cstddef>\n#include <cstdint>\n\n"
  "extern const uint8_t ${NAME}[] = {\n    ${body}\n};\n"
  "extern const size_t ${NAME}_BYTES = ${bytes};\n")
file(RENAME ${OUT}.new ${OUT})
