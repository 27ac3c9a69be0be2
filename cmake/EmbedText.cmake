# Writes a C++ source holding the bytes of a text file as a character array (a long string
# literal would go past the length compilers must support):
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P EmbedText.cmake
# gives `extern const char* const name` (NUL-terminated) and `extern const std::size_t nameSize`.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n"
     "extern const char* const ${SYMBOL};\nextern const std::size_t ${SYMBOL}Size;\n"
     "namespace {\nconst unsigned char bytes[] = {\n${bytes}0x00};\n}\n"
     "const char* const ${SYMBOL} = reinterpret_cast<const char*>(bytes);\n"
     "const std::size_t ${SYMBOL}Size = ${size};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
